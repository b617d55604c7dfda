// What a module file exports, read from the file itself: the dynamic
// symbols of an ELF shared object, or the export and import tables of a PE
// DLL. Either format is read on any system.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace charthost {

struct ModuleTables
{
    std::string format;               // "ELF" or "PE"
    std::vector<std::string> exports; // defined, exported names, sorted
    // PE only: imported functions as "DLL!name", the DLL name upper-cased.
    std::vector<std::string> imports;
    // The libraries the module needs: ELF DT_NEEDED entries as written, PE
    // imported DLLs upper-cased.
    std::vector<std::string> libraries;
    // The machine the module is built for: "x86-64", "x86", "arm64", or
    // "machine 0x..." for others; and its width in bits.
    std::string machine;
    int bits = 0;
};

// The machine this program is built for, as ModuleTables names it.
const char* HostMachine();

// Reads the tables of the module at `path`. Throws std::runtime_error naming
// the path when the file cannot be read or is neither format.
ModuleTables ReadModuleTables(const std::string& path);

} // namespace charthost
