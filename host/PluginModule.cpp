#include "host/PluginModule.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)
std::string LastErrorText()
{
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length != 0 ? std::string(text, length) : std::string();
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
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle_ == nullptr) {
        error_ = "cannot load " + path + ": " + LastErrorText();
    }
#else
    // A bare name would make dlopen search the library path; a plug-in is
    // named by its file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error_ = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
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
