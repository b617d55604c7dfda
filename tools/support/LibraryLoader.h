// How this system's loader finds the libraries a module needs, for check's
// account of a module that does not load: the format it loads, the names it
// matches, the libraries it has already, the folders it searches, in its
// order (LibraryLoaderPosix.cpp: the ELF loader's DT_RPATH, DT_RUNPATH,
// LD_LIBRARY_PATH and ld.so.conf; LibraryLoaderWindows.cpp: the standard DLL
// search). Which library is missing and how to say so is check's. Reads
// files and the environment; loads nothing. Any thread, as long as none
// changes the environment or the working folder meanwhile.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace charthost {

// The format of the modules this system loads: "ELF" or "PE", as
// ModuleTables names them.
const char* ThisModuleFormat();

// The name by which the loader tells two libraries apart: as written on
// POSIX; upper-cased on Windows, which compares DLL names without case.
std::string LibraryKey(const std::string& name);

// Whether the loader resolves `name` without a file: Windows' API sets
// ("api-ms-win-...", "ext-ms-..."), names it maps onto system DLLs. Never on
// POSIX.
bool ResolvesWithoutFile(const std::string& name);

// The libraries already in this process, which the loader matches a needed
// name against before it searches.
class LoadedLibraries
{
public:
    LoadedLibraries();
    bool Has(const std::string& name) const;

private:
    // POSIX: their file names, as when this was made. Windows asks the
    // loader at each Has instead.
    std::set<std::string> names_;
};

// What the loader reads of an object (a module, or a library it needs) to
// find the libraries that object needs.
struct LoaderObject
{
    std::filesystem::path file;
    std::string machine; // as ModuleTables names it: "x86-64", ...
    int bits = 0;
    std::string rpath;   // ELF: DT_RPATH as written; empty when absent
    std::string runpath; // ELF: DT_RUNPATH as written; empty when absent
};

// The folders the loader searches for the libraries `object` needs, in its
// order, with `passedOn` (FoldersPassedOn of the objects that loaded it) in
// its place. POSIX: DT_RPATH and `passedOn` (when it has no DT_RUNPATH),
// LD_LIBRARY_PATH, DT_RUNPATH, then those folders of /etc/ld.so.conf and of
// the system's defaults for its machine that exist. Windows, for a module
// loaded by its full path: the executable's folder, the system folders, the
// current folder and PATH, never the folder of the module itself. A folder
// may be named twice and an entry may be empty, as the system's lists have
// them: the caller names each folder once.
std::vector<std::string> LibraryFolders(const LoaderObject& object,
                                        const std::vector<std::string>& passedOn);

// The folders `object` hands on to the libraries it loads in turn: POSIX its
// DT_RPATH, with $ORIGIN its own folder, when it has no DT_RUNPATH; none on
// Windows.
std::vector<std::string> FoldersPassedOn(const LoaderObject& object);

} // namespace charthost
