#include "tools/support/ExecutablePath.h"

#include <fstream>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace charthost {

std::string ExecutablePath()
{
    std::vector<char> buffer(4096);
#if defined(_WIN32)
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) {
        return {};
    }
    return std::string(buffer.data(), length);
#else
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
#endif
}

std::string ExecutableFolder()
{
    const std::string path = ExecutablePath();
#if defined(_WIN32)
    const std::size_t slash = path.find_last_of("\\/");
#else
    const std::size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string DefaultPluginName()
{
#if defined(_WIN32)
    return "OBV.dll";
#else
    return "OBV.so";
#endif
}

} // namespace charthost

namespace charthost {

std::string DefaultPluginPath()
{
    const std::string beside = ExecutableFolder() + DefaultPluginName();
    if (std::ifstream(beside).good()) {
        return beside;
    }
    const std::string installed = ExecutableFolder() + "../lib/obv/" + DefaultPluginName();
    return std::ifstream(installed).good() ? installed : beside;
}

} // namespace charthost
