/*
 * Puts the text in a randomly suffixed sibling of the target, closes it and renames it over the
 * target, removing the sibling when a later step fails.
 */
#include "tools/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace charthost {
namespace {

bool ReplaceFile(const std::string& from, const std::string& to)
{
#if defined(_WIN32)
    // Without the replace flag the move fails when the target exists.
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

} // namespace

void WriteFileAtomically(const std::string& path, const std::string& contents)
{
    std::random_device random;
    const std::string temporary = path + ".tmp" + std::to_string(random() % 1000000);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        }
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        // Closed before the state is tested, since buffered bytes may fail only when flushed, and
        // before the rename, which Windows can refuse for a file still open.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw std::runtime_error("cannot write " + path + ": write failed");
        }
    }
    if (!ReplaceFile(temporary, path)) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + path + ": rename failed");
    }
}

} // namespace charthost
