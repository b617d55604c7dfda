#include "tools/check/ChildFiles.h"

#include "tools/chart-host/OutputFiles.h"
#include "tools/support/Errors.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace charthost {
namespace {

constexpr const char* kFd = "fd:";
constexpr const char* kHandle = "handle:";

#if defined(_WIN32)
std::intptr_t Make()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::random_device random;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path name =
            folder / ("chart-host-check-" + std::to_string(random()) + ".tmp");
        HANDLE file =
            CreateFileW(name.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return reinterpret_cast<std::intptr_t>(file);
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    throw ToolError("cannot make a file for check's children in " + folder.u8string() + " (error " +
                    std::to_string(GetLastError()) + ")");
}

// Writes `bytes` from the start of the file `native` and cuts it there.
bool WriteAt0(std::intptr_t native, const std::string& bytes)
{
    const auto file = reinterpret_cast<HANDLE>(native);
    OVERLAPPED at{};
    DWORD written = 0;
    return (bytes.empty() ||
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at)) &&
           written == bytes.size() &&
           SetFilePointer(file, static_cast<LONG>(bytes.size()), nullptr, FILE_BEGIN) !=
               INVALID_SET_FILE_POINTER &&
           SetEndOfFile(file);
}

std::string Reason()
{
    return "error " + std::to_string(GetLastError());
}
#else
std::intptr_t Make()
{
    const std::string folder = std::filesystem::temp_directory_path().string();
#if defined(O_TMPFILE)
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
#endif
    // Made with a name, which goes at once.
    std::string name = folder + "/chart-host-check-XXXXXX";
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) {
        throw ToolError("cannot make a file for check's children in " + folder + ": " +
                        std::strerror(errno));
    }
    unlink(name.c_str());
    return named;
}

bool WriteAt0(std::intptr_t native, const std::string& bytes)
{
    const auto fd = static_cast<int>(native);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
}

std::string Reason()
{
    return std::strerror(errno);
}
#endif

} // namespace

ChildFile::ChildFile() : native_(Make()) {}

ChildFile::ChildFile(ChildFile&& other) noexcept : native_(other.native_)
{
    other.native_ = -1;
}

ChildFile::~ChildFile()
{
    if (native_ == -1) {
        return;
    }
#if defined(_WIN32)
    CloseHandle(reinterpret_cast<HANDLE>(native_));
#else
    close(static_cast<int>(native_));
#endif
}

void ChildFile::Fill(const std::string& bytes)
{
    if (!WriteAt0(native_, bytes)) {
        throw ToolError("cannot write a file for check's children in " +
                        std::filesystem::temp_directory_path().u8string() + ": " + Reason());
    }
}

std::string ChildFile::Read(std::size_t size) const
{
    std::string text;
    char buffer[65536];
    while (text.size() < size) {
        const std::size_t want = std::min(sizeof buffer, size - text.size());
#if defined(_WIN32)
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(text.size());
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(native_), buffer, static_cast<DWORD>(want), &got,
                      &at) ||
            got == 0) {
            break;
        }
#else
        const ssize_t got =
            pread(static_cast<int>(native_), buffer, want, static_cast<off_t>(text.size()));
        if (got <= 0) {
            break;
        }
#endif
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::string ChildFile::ChildName(int slot) const
{
#if defined(_WIN32)
    static_cast<void>(slot);
    return kHandle + std::to_string(native_);
#else
    return kFd + std::to_string(slot);
#endif
}

bool IsInheritedName(const std::string& name)
{
    return name.rfind(kFd, 0) == 0 || name.rfind(kHandle, 0) == 0;
}

std::intptr_t InheritedNative(const std::string& name)
{
    return static_cast<std::intptr_t>(std::stoll(name.substr(name.find(':') + 1)));
}

bool WriteChildFile(const std::string& name, const std::string& text, std::string& error)
{
    if (!IsInheritedName(name)) {
        try {
            WriteFileAtomically(name, text);
            return true;
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }
    const bool written = WriteAt0(InheritedNative(name), text);
    if (!written) {
        error = "cannot write the result: " + Reason();
    }
    return written;
}

} // namespace charthost
