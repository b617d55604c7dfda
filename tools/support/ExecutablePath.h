#pragma once

#include <string>

namespace charthost {

// The path of the running executable; empty when the system does not say.
std::string ExecutablePath();

// The folder holding the running executable, with a trailing separator;
// empty when the system does not say.
std::string ExecutableFolder();

// The OBV module's file name on this system ("OBV.so", "OBV.dll").
std::string DefaultPluginName();

// Where chart-host finds the OBV module when no --plugin is given: beside
// the executable (a build folder, a Windows installation), else in
// ../lib/obv/ (an installation on Linux).
std::string DefaultPluginPath();

} // namespace charthost
