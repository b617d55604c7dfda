/*
 * Converts names and messages between the program's UTF-8 and what the system takes. On Windows,
 * paths, file opening and console text pass through WideFromUtf8 or Utf8FromWide; elsewhere the
 * bytes go through unchanged. Utf8CharLength stands apart: it judges a character from its bytes
 * alone, on either system.
 */
#include "tools/support/Utf8Paths.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

namespace charthost {

std::filesystem::path PathFromUtf8(const std::string& utf8)
{
#if defined(_WIN32)
    return std::filesystem::path(WideFromUtf8(utf8));
#else
    return std::filesystem::path(utf8);
#endif
}

std::string Utf8FromPath(const std::filesystem::path& path)
{
#if defined(_WIN32)
    return Utf8FromWide(path.wstring());
#else
    return path.string();
#endif
}

std::FILE* OpenFile(const std::string& utf8, const char* mode)
{
#if defined(_WIN32)
    return _wfopen(WideFromUtf8(utf8).c_str(), WideFromUtf8(mode).c_str());
#else
    return std::fopen(utf8.c_str(), mode);
#endif
}

void WriteError(const std::string& text)
{
#if defined(_WIN32)
    HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console, so a redirected stream falls through to the byte
    // write below.
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        // Text still buffered in stderr must come out first, as WriteConsoleW bypasses that
        // buffer.
        std::fflush(stderr);
        const std::wstring wide = WideFromUtf8(text);
        DWORD written = 0;
        WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

#if defined(_WIN32)
std::wstring WideFromUtf8(const std::string& utf8)
{
    // The system call rejects a length of zero, so empty text is answered here.
    if (utf8.empty()) {
        return {};
    }
    // The first call only measures. As the length is passed, no terminator is counted: the three
    // bytes of "€" give 1.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string Utf8FromWide(const std::wstring& wide)
{
    if (wide.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(Utf8FromWide(argv[i]));
    }
    return args;
}
#endif

std::size_t Utf8CharLength(const std::string& text, std::size_t at)
{
    // When `at` equals the size, this reads the terminating null, and the bounds check below then
    // returns 0.
    const auto u = static_cast<unsigned char>(text[at]);
    // The lead byte sets the length: in "é" (C3 A9), C3 gives 2, while starting at A9, a
    // continuation byte, gives 0.
    const std::size_t length = u < 0x80                ? 1
                               : u >= 0xF0 && u < 0xF5 ? 4
                               : u >= 0xE0             ? 3
                               : u >= 0xC2             ? 2
                                                       : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Continuation bytes have the form 10xxxxxx.
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

} // namespace charthost
