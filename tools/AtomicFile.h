// Writing a whole file or nothing: the text goes to a temporary file beside
// the target, which is renamed over it only once it is complete.
#pragma once

#include <string>

namespace charthost {

// Writes `contents` to `path`. Throws std::runtime_error naming the path on
// failure, leaving any earlier file at `path` as it was and no temporary.
void WriteFileAtomically(const std::string& path, const std::string& contents);

} // namespace charthost
