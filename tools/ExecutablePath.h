#pragma once

#include <string>

namespace charthost {

// The folder holding the running executable, with a trailing separator;
// empty when the system does not say.
std::string ExecutableFolder();

// The OBV module's file name on this system ("OBV.so", "OBV.dll").
std::string DefaultPluginName();

} // namespace charthost
