#include "host/PluginModule.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

constexpr const char* kInitialisersFailed =
    "the plug-in failed while it loaded (its static initialisers or DllMain): ";

#if defined(_WIN32)
// Names are UTF-8 here and wide for the system: the ANSI code page cannot
// spell every folder a user has.
std::wstring Wide(const std::string& utf8)
{
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string Utf8(const wchar_t* wide, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string LastErrorText()
{
    const DWORD code = GetLastError();
    // Wine's loader stops an exception that leaves a DllMain, and fails the
    // load with the exception's code: a C++ one of GCC's or of MSVC's.
    if (code == 0x20474343u || code == 0xE06D7363u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
        return std::string(kInitialisersFailed) + "a C++ exception passed out of them (exception " +
               hex + ")";
    }
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length != 0 ? Utf8(text, static_cast<int>(length)) : std::string();
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code)
                           : message + " (error " + std::to_string(code) + ")";
}
#endif

} // namespace

CPluginModule::CPluginModule(const std::string& path) : path_(path)
{
#if defined(_WIN32)
    handle_ = reinterpret_cast<void*>(LoadLibraryW(Wide(path).c_str()));
    if (handle_ == nullptr) {
        error_ = "cannot load " + path + ": " + LastErrorText();
    }
#else
    // A bare name would make dlopen search the library path; a plug-in is
    // named by its file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // glibc's loader lets a static initialiser's exception pass: the module
    // then did not load, and says why. dlopen is declared noexcept, so the
    // call goes through a pointer the compiler cannot see through, or it
    // would drop the handlers.
    void* (*volatile open)(const char*, int) = dlopen;
    try {
        handle_ = open(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    } catch (const std::exception& e) {
        error_ = "cannot load " + path + ": " + kInitialisersFailed + e.what();
        return;
    } catch (...) {
        error_ = "cannot load " + path + ": " + kInitialisersFailed +
                 "an exception that is no std::exception";
        return;
    }
    if (handle_ == nullptr) {
        // The loader's words name the file again ("FILE: undefined symbol").
        const char* said = dlerror();
        std::string reason = said != nullptr ? said : "";
        if (reason.rfind(file + ": ", 0) == 0) {
            reason.erase(0, file.size() + 2);
        }
        error_ = "cannot load " + path + ": " + (reason.empty() ? "unknown reason" : reason);
    }
#endif
}

CPluginModule::CPluginModule(CPluginModule&& other) noexcept
    : path_(std::move(other.path_)), error_(std::move(other.error_)),
      handle_(std::exchange(other.handle_, nullptr))
{
}

CPluginModule& CPluginModule::operator=(CPluginModule&& other) noexcept
{
    if (this != &other) {
        CPluginModule old(std::move(*this));
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

CPluginModule::~CPluginModule()
{
    if (handle_ == nullptr) {
        return;
    }
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

void* CPluginModule::Symbol(const std::string& name)
{
    if (handle_ == nullptr) {
        return nullptr;
    }
#if defined(_WIN32)
    void* address =
        reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name.c_str()));
    if (address == nullptr) {
        error_ = path_ + " does not export " + name + ": " + LastErrorText();
    }
#else
    dlerror();
    void* address = dlsym(handle_, name.c_str());
    if (address == nullptr) {
        const char* reason = dlerror();
        error_ = path_ + " does not export " + name +
                 (reason != nullptr ? std::string(": ") + reason : std::string());
    }
#endif
    return address;
}
