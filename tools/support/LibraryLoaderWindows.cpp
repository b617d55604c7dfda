/*
 * Gives the standard DLL search as a fixed sequence of folders taken from the running process, so
 * the object and the passed-on folders go unused. A system folder that cannot be found out stays
 * in the list as an empty string. LibraryKey's upper-casing also serves ResolvesWithoutFile, whose
 * prefixes are therefore written in capitals.
 */
#include "tools/support/LibraryLoader.h"

#include "tools/support/ExecutablePath.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <windows.h>

namespace charthost {
namespace {

template <typename Get> std::string SystemFolder(Get get)
{
    char buffer[MAX_PATH];
    // Both system calls return the length without the terminator on success, 0 on failure, and the
    // size needed when the buffer is too small; so only a length below MAX_PATH means a filled
    // buffer.
    const UINT size = get(buffer, MAX_PATH);
    return size > 0 && size < MAX_PATH ? std::string(buffer, size) : std::string();
}

} // namespace

const char* ThisModuleFormat()
{
    return "PE";
}

std::string LibraryKey(const std::string& name)
{
    std::string key = name;
    // toupper takes unsigned char values, so the lambda's parameter type keeps bytes above 127
    // from arriving negative.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return key;
}

bool ResolvesWithoutFile(const std::string& name)
{
    const std::string upper = LibraryKey(name);
    return upper.rfind("API-MS-WIN-", 0) == 0 || upper.rfind("EXT-MS-", 0) == 0;
}

LoadedLibraries::LoadedLibraries() = default;

bool LoadedLibraries::Has(const std::string& name) const
{
    return GetModuleHandleA(name.c_str()) != nullptr;
}

std::vector<std::string> LibraryFolders(const LoaderObject&, const std::vector<std::string>&)
{
    std::vector<std::string> folders;
    std::string program = ExecutableFolder();
    while (program.size() > 3 && (program.back() == '\\' || program.back() == '/')) {
        program.pop_back();
    }
    folders.push_back(program);
    folders.push_back(SystemFolder(GetSystemDirectoryA));
    const std::string windows = SystemFolder(GetWindowsDirectoryA);
    folders.push_back(windows.empty() ? "" : windows + "\\System");
    folders.push_back(windows);
    std::error_code error;
    folders.push_back(Utf8FromPath(std::filesystem::current_path(error)));
    const char* path = std::getenv("PATH");
    std::istringstream entries(path != nullptr ? path : "");
    for (std::string folder; std::getline(entries, folder, ';');) {
        folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
        folders.push_back(folder);
    }
    return folders;
}

std::vector<std::string> FoldersPassedOn(const LoaderObject&)
{
    return {};
}

} // namespace charthost
