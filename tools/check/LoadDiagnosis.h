// Whether this host can load a module, and why it did not: what the file is,
// the platform it is built for and which chart-host loads it, and the
// libraries it needs that the system's loader does not find, looked up as
// the loader looks them up.
#pragma once

#include "host/PluginModule.h"
#include "tools/check/ModuleExports.h"

#include <string>

namespace charthost {

// Whether this program can load a module of the tables' format, machine and
// width.
bool ForThisHost(const ModuleTables& tables);

// What a module for another platform is and which chart-host loads it: "a
// Windows x64 DLL: use chart-host.exe from the windows-x64 zip (this
// chart-host loads Linux x86-64 shared objects)". The chart-hosts are named
// by the packages that ship them.
std::string OtherPlatform(const ModuleTables& tables);

// Why the module at `path` does not load here, in words that follow
// "cannot load PATH: ": "it is a text file, not a module; ...", "it is a
// Windows x64 DLL: use ...", "it needs libfoo.so.2, which is in none of: F,
// G". The libraries are looked up as the loader does (ELF: the module's
// DT_RPATH or DT_RUNPATH with $ORIGIN, LD_LIBRARY_PATH, /etc/ld.so.conf and
// the system's folders; PE: the executable's folder, the system folders,
// the current folder and PATH), and those of every library found in turn;
// libraries already in this process count as found, and API sets always
// resolve. Empty when the file and the search show nothing wrong: the
// loader's own reason is then the one to give. Reads files only.
std::string ExplainLoadFailure(const std::string& path);

// One line for a module that did not load or has no Execute: "cannot load
// PATH: " and ExplainLoadFailure's words where it has some (for a file that
// loaded, only what it is when it is no module), else module.Error().
std::string LoadFailureMessage(const CPluginModule& module);

} // namespace charthost
