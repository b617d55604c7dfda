// chart-host's outputs, written so that nothing is damaged: every output is
// prepared in a temporary file and put in place only once all of them are
// complete, so a failure leaves every target as it was and no temporary
// behind.
//
// - A regular file, or a path that does not exist yet, is replaced by a
//   rename from a temporary file in the same folder. A symlink is followed:
//   its target is replaced, the link stays.
// - An existing target that is not a regular file (a FIFO, a device) cannot
//   be renamed over: it is written in place, after every rename.
// - An output that is one of the inputs, or two outputs that are the same
//   file, is a UsageError, found before anything is read or written.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace charthost {

class OutputFiles
{
public:
    OutputFiles() = default;
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;
    // Removes every temporary file that Commit has not put in place.
    ~OutputFiles();

    // Adds an output; `role` names it in messages ("--out"). Returns its
    // index. Throws UsageError when it is the same file as an input or as an
    // output added before.
    std::size_t Add(const std::string& path, const std::string& role);
    // An input that no output may be.
    void AddInput(const std::string& path);

    // Creates the temporary files. Throws std::runtime_error naming the path
    // and the system's reason.
    void Open();
    // The open temporary file of output `index`, for writing.
    std::FILE* Stream(std::size_t index);
    // Writes a whole text to output `index`.
    void Write(std::size_t index, const std::string& text);

    // Flushes and closes every temporary file, renames the regular ones into
    // place, then copies the others into their targets. Throws
    // std::runtime_error naming what failed and which outputs were already
    // replaced.
    void Commit();

private:
    struct Output
    {
        std::string path;   // as given
        std::string target; // with symlinks followed
        std::string role;
        bool inPlace = false;
        std::string temporary;
        std::FILE* file = nullptr;
        bool done = false;
    };
    void Discard();
    std::vector<Output> outputs_;
    std::vector<std::string> inputs_;
};

// Writes one file whole or not at all (OutputFiles with one output).
void WriteFileAtomically(const std::string& path, const std::string& contents);

} // namespace charthost
