/*
 * Builds the list of folders a needed library would be looked for in, from an object's recorded
 * paths, the environment and the system's configuration. LibraryFolders assembles it with the
 * helpers above it, and the order of its appends is the search order. FoldersPassedOn gives the
 * part that comes back in as `passedOn` for libraries further down the chain. The names loaded in
 * this process are taken once, in LoadedLibraries' constructor, and Has looks only at those.
 */
#include "tools/support/LibraryLoader.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <glob.h>
#include <link.h>
#include <system_error>

namespace charthost {
namespace {

namespace fs = std::filesystem;

// The pieces of `text` between any of `separators`, empty ones included.
std::vector<std::string> Split(const std::string& text, const char* separators)
{
    std::vector<std::string> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find_first_of(separators, start);
        // Without a further separator `end` is npos, and substr cuts the oversized count to what
        // is left. "/a::/b" gives "/a", "" and "/b"; an empty text gives one empty piece.
        pieces.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

// The system's own lists name folders for every machine and distribution:
// only those that exist here are worth naming.
void AddExisting(std::vector<std::string>& folders, const std::vector<std::string>& candidates)
{
    for (const std::string& folder : candidates) {
        std::error_code error;
        if (fs::is_directory(folder, error)) {
            folders.push_back(folder);
        }
    }
}

// The folders of /etc/ld.so.conf and the files it includes, in order.
void ReadLdSoConf(const std::string& file, std::vector<std::string>& folders, int depth)
{
    std::ifstream in(file);
    std::string line;
    // The depth limit ends files that include each other: levels 0 to 7 are read, level 8 adds
    // nothing. A file that cannot be opened fails the first getline and adds nothing either.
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
    // Split would give one empty piece here, which the loop would turn into the current folder; an
    // absent list must add none.
    if (list.empty()) {
        return folders;
    }
    const std::string origin = fs::absolute(object).lexically_normal().parent_path().string();
    for (std::string folder : Split(list, ":")) {
        // For an object /opt/app/bin/tool, "$ORIGIN/../lib" becomes /opt/app/bin/../lib: only the
        // origin is normalised, the rest of the entry stays as written.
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
std::vector<std::string> DefaultFolders(const LoaderObject& object)
{
    const std::string triple = object.machine == "x86-64"  ? "x86_64-linux-gnu"
                               : object.machine == "x86"   ? "i386-linux-gnu"
                               : object.machine == "arm64" ? "aarch64-linux-gnu"
                                                           : "";
    std::vector<std::string> folders;
    if (!triple.empty()) {
        folders = {"/lib/" + triple, "/usr/lib/" + triple};
    }
    if (object.bits == 64) {
        folders.insert(folders.end(), {"/lib64", "/usr/lib64"});
    }
    folders.insert(folders.end(), {"/lib", "/usr/lib"});
    return folders;
}

} // namespace

const char* ThisModuleFormat()
{
    return "ELF";
}

std::string LibraryKey(const std::string& name)
{
    return name;
}

bool ResolvesWithoutFile(const std::string&)
{
    return false;
}

LoadedLibraries::LoadedLibraries()
{
    // The callback returns 0 to go on to the next object, and passes over those without a name, as
    // the main program is on Linux. /lib/libm.so.6 is kept as libm.so.6, the form in which Has is
    // asked.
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

bool LoadedLibraries::Has(const std::string& name) const
{
    return names_.count(name) != 0;
}

std::vector<std::string> LibraryFolders(const LoaderObject& object,
                                        const std::vector<std::string>& passedOn)
{
    std::vector<std::string> folders;
    if (object.runpath.empty()) {
        folders = Expand(object.rpath, object.file);
        folders.insert(folders.end(), passedOn.begin(), passedOn.end());
    }
    const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
    // A variable that is set but empty adds no folder, while an empty entry within a longer list
    // is the current folder: "/a::/b" gives /a, . and /b.
    if (libraryPath != nullptr && *libraryPath != '\0') {
        for (const std::string& folder : Split(libraryPath, ":;")) {
            folders.push_back(folder.empty() ? "." : folder);
        }
    }
    for (const std::string& folder : Expand(object.runpath, object.file)) {
        folders.push_back(folder);
    }
    std::vector<std::string> system;
    ReadLdSoConf("/etc/ld.so.conf", system, 0);
    AddExisting(folders, system);
    AddExisting(folders, DefaultFolders(object));
    return folders;
}

std::vector<std::string> FoldersPassedOn(const LoaderObject& object)
{
    return object.runpath.empty() ? Expand(object.rpath, object.file) : std::vector<std::string>();
}

} // namespace charthost
