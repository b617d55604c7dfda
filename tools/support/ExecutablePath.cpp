/*
 * Finds where the running program and its loaded modules lie on disk, and from that the default
 * plug-in. The system gives the executable's path, which is cut to its folder, joined to each
 * candidate place and tested for a regular file. An unknown path passes down as an empty string
 * and then an empty list, and only DefaultPluginPath turns it into an exception. Nothing is
 * cached: each call asks the system again.
 */
#include "tools/support/ExecutablePath.h"

#include "tools/support/Errors.h"
#include "tools/support/Utf8Paths.h"

#include <filesystem>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace charthost {

namespace fs = std::filesystem;

#if defined(_WIN32)
namespace {

// The file of a loaded module (null: the executable); wide, as the folder
// may be named in any language.
std::string ModuleFileName(HMODULE module)
{
    std::vector<wchar_t> wide(32768);
    const DWORD length = GetModuleFileNameW(module, wide.data(), static_cast<DWORD>(wide.size()));
    // A name that does not fit is cut and reported with the buffer's full size, so that length
    // counts as unknown, not as a path.
    if (length == 0 || length >= wide.size()) {
        return {};
    }
    return Utf8FromWide(std::wstring(wide.data(), length));
}

} // namespace
#endif

std::string ExecutablePath()
{
#if defined(_WIN32)
    return ModuleFileName(nullptr);
#else
    std::vector<char> buffer(4096);
    // readlink adds no terminating null and does not tell when it cut the text. The length marks
    // the end, and a completely filled buffer is taken as cut.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
#endif
}

std::string ModulePathOf(const void* address)
{
#if defined(_WIN32)
    // Only borrowed: the lookup leaves the module's reference count alone, so this handle must not
    // be freed.
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module) == 0) {
        return {};
    }
    return ModuleFileName(module);
#else
    Dl_info info = {};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::error_code error;
    // The loader's name may be relative or a symlink, so it is resolved to the real file. When
    // that fails, the name is returned as the loader gave it.
    const std::filesystem::path path = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::string(info.dli_fname) : path.string();
#endif
}

std::string ExecutableFolder()
{
    const std::string path = ExecutablePath();
#if defined(_WIN32)
    const std::size_t slash = path.find_last_of("\\/");
#else
    const std::size_t slash = path.rfind('/');
#endif
    // Keeps the separator: "/opt/bin/chart-host" gives "/opt/bin/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string DefaultPluginName()
{
#if defined(_WIN32)
    return "OBV.dll";
#else
    return "OBV.so";
#endif
}

std::vector<std::string> DefaultPluginPlaces()
{
    const std::string folder = ExecutableFolder();
    if (folder.empty()) {
        return {};
    }
    // Normal forms, with the system's separators: LoadLibrary wants
    // backslashes, and a message names the folder as a user sees it.
    const auto place = [&](const std::string& relative) {
        return Utf8FromPath((PathFromUtf8(folder) / PathFromUtf8(relative) / DefaultPluginName())
                                .lexically_normal());
    };
    // From "/opt/bin/" the first place is "/opt/bin/OBV.so". A plug-in folder of "../lib/obv/"
    // adds "/opt/lib/obv/OBV.so", the ".." being folded by text alone, without asking the disk.
    std::vector<std::string> places{place("")};
    if (!std::string(CHARTHOST_PLUGIN_DIR).empty()) {
        places.push_back(place(CHARTHOST_PLUGIN_DIR));
    }
    return places;
}

std::string DefaultPluginPath()
{
    const std::vector<std::string> places = DefaultPluginPlaces();
    std::string looked;
    for (const std::string& place : places) {
        std::error_code error;
        // The overload with an error code does not throw, so a place that cannot be examined
        // counts as not found and the search goes on.
        if (fs::is_regular_file(PathFromUtf8(place), error)) {
            return place;
        }
        looked += (looked.empty() ? "" : ", ") + place;
    }
    throw InputError("no --plugin given, and no " + DefaultPluginName() +
                     " where chart-host looks (" +
                     (looked.empty() ? "its own folder is unknown" : looked) +
                     "): name the module with --plugin PATH");
}

} // namespace charthost
