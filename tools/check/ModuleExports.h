// What a module file exports and imports, read from the file itself: the
// dynamic symbols and dynamic section of an ELF shared object, or the export
// and import tables of a PE DLL. Either format is read on any system; a file
// that is no module is told apart by what it looks like.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace charthost {

struct ModuleTables
{
    std::string format;               // "ELF" or "PE"
    std::vector<std::string> exports; // defined, exported names, sorted
    // The functions and objects the module takes from other libraries: the
    // undefined dynamic symbols of an ELF module by name (without version),
    // a PE module's imports by name as "DLL!name", the DLL name upper-cased.
    // Both in the file's order.
    std::vector<std::string> imports;
    // The libraries the module needs: ELF DT_NEEDED entries as written, PE
    // imported DLLs upper-cased.
    std::vector<std::string> libraries;
    // ELF only: the DT_RUNPATH and DT_RPATH strings as written (folders
    // separated by ':', $ORIGIN not expanded); empty when absent.
    std::string runpath;
    std::string rpath;
    // The machine the module is built for: "x86-64", "x86", "arm64", or
    // "machine 0x..." for others; and its width in bits. Of a 32-bit ELF
    // module, for no host this program is built for, only the format,
    // machine and width are read.
    std::string machine;
    int bits = 0;
};

// The file at a path is readable but no module (no ELF shared object, no PE
// DLL). what() is "PATH: " and the description.
class NotAModule : public std::runtime_error
{
public:
    NotAModule(const std::string& path, const std::string& description)
        : std::runtime_error(path + ": " + description), description_(description)
    {
    }
    // What the file is instead, for a plug-in author: "an empty file, not a
    // module", "a Windows x64 executable (.exe), not a DLL", ...
    const std::string& Description() const { return description_; }

private:
    std::string description_;
};

// The machine this program is built for, as ModuleTables names it, and the
// format of the modules it loads ("ELF" or "PE").
const char* HostMachine();
const char* HostFormat();

// The platform of a module's format and machine, as its users name it:
// "Windows x64", "Windows x86", "Linux x86-64".
std::string PlatformName(const std::string& format, const std::string& machine);

// What `path` is when it is no file a module could be, judged by its kind
// alone, without opening it (a device or a pipe would block or never end):
// "a folder, not a module", "a device, not a module", "a pipe (FIFO), not a
// module", "a socket, not a module", "not a regular file, not a module".
// Symlinks are followed; Windows' device names (NUL, CON, ...) are devices.
// Empty for a regular file, and for a path that does not exist (whoever
// opens it says so).
std::string NotAFileDescription(const std::string& path);

// Reads the tables of the module at `path`. Throws NotAModule when the file
// is readable but no module (saying what it is), and std::runtime_error
// naming the path when it cannot be read or its tables are broken.
ModuleTables ReadModuleTables(const std::string& path);

} // namespace charthost
