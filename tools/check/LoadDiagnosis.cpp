#include "tools/check/LoadDiagnosis.h"

#include "tools/support/ExecutablePath.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <glob.h>
#include <link.h>
#endif

namespace charthost {
namespace {

namespace fs = std::filesystem;

// The pieces of `text` between any of `separators`, empty ones included.
std::vector<std::string> Split(const std::string& text, const char* separators)
{
    std::vector<std::string> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find_first_of(separators, start);
        pieces.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

void AddFolder(std::vector<std::string>& folders, const std::string& folder)
{
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(folder);
    }
}

std::string ModuleKind(const ModuleTables& tables)
{
    return "a " + PlatformName(tables.format, tables.machine) +
           (tables.format == "PE" ? " DLL" : " shared object");
}

// Which chart-host loads such a module, by the packages of
// cmake/Package.cmake.
std::string ChartHostFor(const ModuleTables& tables)
{
    if (tables.format == "PE" && tables.machine == "x86-64") {
        return "use chart-host.exe from the windows-x64 zip";
    }
    if (tables.format == "PE" && tables.machine == "x86") {
        return "use chart-host.exe from the windows-x86 zip";
    }
    if (tables.format == "ELF" && tables.machine == "x86-64" && tables.bits == 64) {
        return "use chart-host from the linux-x86_64 tarball";
    }
    return "no chart-host package loads it; build chart-host for it from the sources";
}

#if defined(_WIN32)

// The name the loader knows a library by: Windows compares DLL names
// without case.
std::string Key(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// API sets are names that the loader maps onto system DLLs, never files.
bool AlwaysResolves(const std::string& name)
{
    const std::string upper = Key(name);
    return upper.rfind("API-MS-WIN-", 0) == 0 || upper.rfind("EXT-MS-", 0) == 0;
}

class Loaded
{
public:
    bool Has(const std::string& name) const { return GetModuleHandleA(name.c_str()) != nullptr; }
};

template <typename Get> std::string SystemFolder(Get get)
{
    char buffer[MAX_PATH];
    const UINT size = get(buffer, MAX_PATH);
    return size > 0 && size < MAX_PATH ? std::string(buffer, size) : std::string();
}

// The standard search for the DLLs of a module loaded by its full path:
// the executable's folder, the system folders, the current folder and PATH,
// never the folder of the module that imports them.
std::vector<std::string> SearchFolders(const ModuleTables&, const fs::path&,
                                       const std::vector<std::string>&)
{
    std::vector<std::string> folders;
    std::string program = ExecutableFolder();
    while (program.size() > 3 && (program.back() == '\\' || program.back() == '/')) {
        program.pop_back();
    }
    AddFolder(folders, program);
    AddFolder(folders, SystemFolder(GetSystemDirectoryA));
    const std::string windows = SystemFolder(GetWindowsDirectoryA);
    AddFolder(folders, windows.empty() ? "" : windows + "\\System");
    AddFolder(folders, windows);
    std::error_code error;
    AddFolder(folders, Utf8FromPath(fs::current_path(error)));
    const char* path = std::getenv("PATH");
    for (std::string folder : Split(path != nullptr ? path : "", ";")) {
        folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
        AddFolder(folders, folder);
    }
    return folders;
}

#else

std::string Key(const std::string& name)
{
    return name;
}

bool AlwaysResolves(const std::string&)
{
    return false;
}

// The libraries in this process, by file name, as the loader matches a
// DT_NEEDED entry against them before it searches.
class Loaded
{
public:
    Loaded()
    {
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* names) {
                if (info->dlpi_name != nullptr && *info->dlpi_name != '\0') {
                    static_cast<std::set<std::string>*>(names)->insert(
                        fs::path(info->dlpi_name).filename().string());
                }
                return 0;
            },
            &names_);
    }
    bool Has(const std::string& name) const { return names_.count(name) != 0; }

private:
    std::set<std::string> names_;
};

// The system's own lists name folders for every machine and distribution:
// only those that exist here are worth naming.
void AddExisting(std::vector<std::string>& folders, const std::vector<std::string>& candidates)
{
    for (const std::string& folder : candidates) {
        std::error_code error;
        if (fs::is_directory(folder, error)) {
            AddFolder(folders, folder);
        }
    }
}

// The folders of /etc/ld.so.conf and the files it includes, in order.
void ReadLdSoConf(const std::string& file, std::vector<std::string>& folders, int depth)
{
    std::ifstream in(file);
    std::string line;
    while (depth < 8 && std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        line.erase(0, line.find_first_not_of(" \t"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (line.rfind("include", 0) == 0 && line.size() > 8 && std::isspace(line[7])) {
            std::string pattern = line.substr(line.find_first_not_of(" \t", 7));
            if (pattern[0] != '/') {
                pattern = fs::path(file).parent_path().string() + "/" + pattern;
            }
            glob_t found;
            if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
                for (std::size_t i = 0; i < found.gl_pathc; ++i) {
                    ReadLdSoConf(found.gl_pathv[i], folders, depth + 1);
                }
            }
            globfree(&found);
        } else if (!line.empty() && line.rfind("hwcap", 0) != 0) {
            folders.push_back(line);
        }
    }
}

// A DT_RPATH or DT_RUNPATH list, with $ORIGIN the folder of the object that
// holds it; an empty entry is the current folder, as the loader takes it.
std::vector<std::string> Expand(const std::string& list, const fs::path& object)
{
    std::vector<std::string> folders;
    if (list.empty()) {
        return folders;
    }
    const std::string origin = fs::absolute(object).lexically_normal().parent_path().string();
    for (std::string folder : Split(list, ":")) {
        for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
            for (std::size_t at; (at = folder.find(token)) != std::string::npos;) {
                folder.replace(at, std::char_traits<char>::length(token), origin);
            }
        }
        folders.push_back(folder.empty() ? "." : folder);
    }
    return folders;
}

// The system's default folders for a machine, the multiarch ones first.
std::vector<std::string> DefaultFolders(const ModuleTables& tables)
{
    const std::string triple = tables.machine == "x86-64"  ? "x86_64-linux-gnu"
                               : tables.machine == "x86"   ? "i386-linux-gnu"
                               : tables.machine == "arm64" ? "aarch64-linux-gnu"
                                                           : "";
    std::vector<std::string> folders;
    if (!triple.empty()) {
        folders = {"/lib/" + triple, "/usr/lib/" + triple};
    }
    if (tables.bits == 64) {
        folders.insert(folders.end(), {"/lib64", "/usr/lib64"});
    }
    folders.insert(folders.end(), {"/lib", "/usr/lib"});
    return folders;
}

// The loader's search for the libraries an object needs: its DT_RPATH and
// its loaders' (when it has no DT_RUNPATH), LD_LIBRARY_PATH, its DT_RUNPATH,
// the folders of ld.so.conf (whose cache the loader reads) and the defaults.
std::vector<std::string> SearchFolders(const ModuleTables& tables, const fs::path& object,
                                       const std::vector<std::string>& inheritedRpath)
{
    std::vector<std::string> folders;
    if (tables.runpath.empty()) {
        for (const std::string& folder : Expand(tables.rpath, object)) {
            AddFolder(folders, folder);
        }
        for (const std::string& folder : inheritedRpath) {
            AddFolder(folders, folder);
        }
    }
    const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
    if (libraryPath != nullptr && *libraryPath != '\0') {
        for (const std::string& folder : Split(libraryPath, ":;")) {
            AddFolder(folders, folder.empty() ? "." : folder);
        }
    }
    for (const std::string& folder : Expand(tables.runpath, object)) {
        AddFolder(folders, folder);
    }
    std::vector<std::string> system;
    ReadLdSoConf("/etc/ld.so.conf", system, 0);
    AddExisting(folders, system);
    AddExisting(folders, DefaultFolders(tables));
    return folders;
}

#endif

// A library that the loader does not find, and the libraries found on the
// way to it.
struct Missing
{
    std::vector<std::string> chain; // "libfoo.so.2 (found as /x/libfoo.so.2)"
    std::string name;
    std::vector<std::string> folders;
    std::string unusable; // files of that name that the loader cannot take
    std::string beside;   // PE: the importing module's folder, which holds it
};

bool SamePlatform(const ModuleTables& a, const ModuleTables& b)
{
    return a.format == b.format && a.machine == b.machine && a.bits == b.bits;
}

// The first library that the object at `path` needs, directly or through
// the libraries it needs, and that the loader's search does not find.
std::optional<Missing> FindMissing(const ModuleTables& tables, const fs::path& path,
                                   const std::vector<std::string>& inheritedRpath,
                                   std::set<std::string>& seen, const Loaded& loaded)
{
    // A library found once is loaded once: the next object that needs it
    // gets the same.
    for (const std::string& name : tables.libraries) {
        if (AlwaysResolves(name) || !seen.insert(Key(name)).second || loaded.Has(name)) {
            continue;
        }
        const bool named = name.find('/') != std::string::npos; // a path, not searched
        const std::vector<std::string> folders =
            named ? std::vector<std::string>{""} : SearchFolders(tables, path, inheritedRpath);
        std::optional<std::pair<fs::path, ModuleTables>> found;
        std::string unusable;
        for (const std::string& folder : folders) {
            const fs::path candidate =
                named ? PathFromUtf8(name) : PathFromUtf8(folder) / PathFromUtf8(name);
            std::error_code error;
            if (!fs::is_regular_file(candidate, error)) {
                continue;
            }
            std::string what;
            try {
                ModuleTables library = ReadModuleTables(Utf8FromPath(candidate));
                if (SamePlatform(library, tables)) {
                    found.emplace(candidate, std::move(library));
                    break;
                }
                what = ModuleKind(library);
            } catch (const NotAModule& e) {
                what = e.Description();
            } catch (const std::exception&) {
                what = "a file whose tables cannot be read";
            }
            unusable += (unusable.empty() ? "" : "; ") + Utf8FromPath(candidate) + " is " + what;
        }
        if (!found) {
            Missing missing{{}, name, named ? std::vector<std::string>{} : folders, unusable, ""};
            std::error_code error;
            const fs::path folder = fs::absolute(path, error).parent_path();
            if (tables.format == "PE" && fs::is_regular_file(folder / PathFromUtf8(name), error)) {
                missing.beside = Utf8FromPath(folder);
            }
            return missing;
        }
        // Its own DT_RPATH applies to what it loads in turn, unless it has a
        // DT_RUNPATH.
        std::vector<std::string> rpath;
#if !defined(_WIN32)
        if (tables.runpath.empty()) {
            rpath = Expand(tables.rpath, path);
        }
#endif
        rpath.insert(rpath.end(), inheritedRpath.begin(), inheritedRpath.end());
        if (std::optional<Missing> deeper =
                FindMissing(found->second, found->first, rpath, seen, loaded)) {
            deeper->chain.insert(deeper->chain.begin(),
                                 name + " (found as " + Utf8FromPath(found->first) + ")");
            return deeper;
        }
    }
    return std::nullopt;
}

std::string Words(const Missing& missing)
{
    std::string text = "it needs ";
    for (const std::string& link : missing.chain) {
        text += link + ", which needs ";
    }
    text += missing.name;
    if (missing.folders.empty()) {
        text += ", which does not exist";
    } else {
        text += ", which is in none of: ";
        for (std::size_t i = 0; i < missing.folders.size(); ++i) {
            text += (i == 0 ? "" : ", ") + missing.folders[i];
        }
    }
    if (!missing.unusable.empty()) {
        text += "; " + missing.unusable;
    }
    if (!missing.beside.empty()) {
        text += " (it is in " + missing.beside +
                ", beside the module, where Windows does not look for the DLLs of a module "
                "loaded by its path: copy it beside " +
                Utf8FromPath(PathFromUtf8(ExecutablePath()).filename()) +
                " or put its folder on PATH)";
    }
    return text;
}

} // namespace

bool ForThisHost(const ModuleTables& tables)
{
    return tables.format == HostFormat() && tables.machine == HostMachine() &&
           tables.bits == static_cast<int>(sizeof(void*) * 8);
}

std::string OtherPlatform(const ModuleTables& tables)
{
    const bool windows = std::string(HostFormat()) == "PE";
    return ModuleKind(tables) + ": " + ChartHostFor(tables) + " (this chart-host loads " +
           PlatformName(HostFormat(), HostMachine()) + (windows ? " DLLs)" : " shared objects)");
}

std::string ExplainLoadFailure(const std::string& path)
{
    ModuleTables tables;
    try {
        tables = ReadModuleTables(path);
    } catch (const NotAModule& e) {
        return "it is " + e.Description();
    } catch (const std::exception&) {
        return {}; // unreadable: the loader says why
    }
    if (!ForThisHost(tables)) {
        return "it is " + OtherPlatform(tables);
    }
    std::set<std::string> seen;
    const std::optional<Missing> missing =
        FindMissing(tables, PathFromUtf8(path), {}, seen, Loaded());
    return missing ? Words(*missing) : std::string();
}

std::string LoadFailureMessage(const CPluginModule& module)
{
    std::string why;
    if (!module.Loaded()) {
        why = ExplainLoadFailure(module.Path());
    } else {
        // Windows loads a program as readily as a DLL; it has no Execute.
        try {
            ReadModuleTables(module.Path());
        } catch (const NotAModule& e) {
            why = "it is " + e.Description();
        } catch (const std::exception&) {
        }
    }
    return why.empty() ? module.Error() : "cannot load " + module.Path() + ": " + why;
}

} // namespace charthost
