#include "tools/check/LoadDiagnosis.h"

#include "tools/support/ExecutablePath.h"
#include "tools/support/LibraryLoader.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace charthost {
namespace {

namespace fs = std::filesystem;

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

// What the loader reads of the object at `path` to find its libraries.
LoaderObject ObjectOf(const ModuleTables& tables, const fs::path& path)
{
    return LoaderObject{path, tables.machine, tables.bits, tables.rpath, tables.runpath};
}

// The folders the loader searches for what the object at `path` needs,
// each named once.
std::vector<std::string> SearchFolders(const ModuleTables& tables, const fs::path& path,
                                       const std::vector<std::string>& inheritedRpath)
{
    std::vector<std::string> folders;
    for (const std::string& folder : LibraryFolders(ObjectOf(tables, path), inheritedRpath)) {
        AddFolder(folders, folder);
    }
    return folders;
}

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
                                   std::set<std::string>& seen, const LoadedLibraries& loaded)
{
    // A library found once is loaded once: the next object that needs it
    // gets the same.
    for (const std::string& name : tables.libraries) {
        if (ResolvesWithoutFile(name) || !seen.insert(LibraryKey(name)).second ||
            loaded.Has(name)) {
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
        std::vector<std::string> rpath = FoldersPassedOn(ObjectOf(tables, path));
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
        FindMissing(tables, PathFromUtf8(path), {}, seen, LoadedLibraries());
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
