#pragma once

#include <string>
#include <vector>

namespace charthost {

// The path of the running executable; empty when the system does not say.
std::string ExecutablePath();

// The path of the loaded library or executable that holds `address` (a
// function of it); empty when the system does not say.
std::string ModulePathOf(const void* address);

// The folder holding the running executable, with a trailing separator;
// empty when the system does not say.
std::string ExecutableFolder();

// The OBV module's file name on this system ("OBV.so", "OBV.dll").
std::string DefaultPluginName();

// Where chart-host looks for the OBV module when no --plugin is given, in
// order: beside the executable (a build folder), then in the module folder
// of an installation as seen from the executable's (CHARTHOST_PLUGIN_DIR:
// ..\plugin\ in the Windows zip, ../<libdir>/obv/ in the tarball and in an
// installed prefix). Empty when the executable's folder is unknown.
std::vector<std::string> DefaultPluginPlaces();

// The first of DefaultPluginPlaces that holds a file. Throws InputError,
// naming every place looked in, when none does.
std::string DefaultPluginPath();

} // namespace charthost
