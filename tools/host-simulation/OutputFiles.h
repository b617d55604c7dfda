// chart-host's outputs, written as the shell writes them, and so that
// nothing is damaged: every output is prepared in a temporary file and put
// in place only once all of them are complete, so a failure or an interrupt
// leaves every target as it was and no temporary behind.
//
// - A regular file, or a path that does not exist yet, is replaced by a
//   rename from a temporary file in the same folder. A symlink is followed:
//   its target is replaced, the link stays. An existing target keeps its
//   permission bits (and, where the system lets this user, its owner and
//   group); a new one gets those of `>` (0666 less the umask).
// - "-", /dev/stdout, /dev/stderr, /dev/fd/N (and /proc/self/fd/N) are the
//   descriptor itself: written in place at its offset, never reopened or
//   renamed, so `{ echo a; chart-host --out /dev/stdout; } > f` keeps "a".
// - An existing target that is not a regular file (a FIFO, a device), or a
//   regular file whose folder this user may not write, is written in place.
// - Outputs written in place are staged in a temporary file of the system's
//   temporary folder and copied after every rename, in the order added.
// - A target this user may not write (by access(W_OK), so a read-only file
//   in a writable folder is refused, as `>` refuses it), a new file in a
//   folder this user may not write, a descriptor that is not open for
//   writing, and a directory are refused when added, before anything is
//   read. An output that is one of the inputs, or two outputs that are the
//   same file or descriptor, is a UsageError, also found then.
// - Where the system can, a temporary file is one the system removes however
//   the process ends (a crash, a plug-in's exit or _exit): unnamed on Linux
//   until the commit names it to rename it, marked for deletion on Windows
//   until then; staged files are read back from their stream and never
//   named. Elsewhere it has a name from the start.
// - Every temporary file is registered with RemoveOnSignal while it exists,
//   and the renames are one SignalsHeld scope: an interrupt removes the
//   temporaries and leaves either no target or every renamed target
//   replaced. (It can cut a copy in place short.)
//
// Not thread-safe: one thread uses an OutputFiles, and the first Add reads
// the umask by setting it (before a plug-in runs, which may change it), so no
// other thread may create files meanwhile.
#pragma once

#include "tools/support/SignalCleanup.h"

#include <cstdio>
#include <filesystem>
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
    // output added before, OutputError (naming the path and the system's
    // reason) when it cannot be written.
    std::size_t Add(const std::string& path, const std::string& role);
    // An input that no output may be.
    void AddInput(const std::string& path);

    // Whether output `index` is a descriptor ("-", /dev/stdout, ...).
    bool IsDescriptor(std::size_t index) const;
    // The descriptor output `index` is written to in place, or -1 when it
    // is no descriptor.
    int Descriptor(std::size_t index) const;

    // Creates the temporary files. Throws OutputError naming the path and the
    // system's reason.
    void Open();
    // The open temporary file of output `index`, for writing.
    std::FILE* Stream(std::size_t index);
    // Writes a whole text to output `index`; throws OutputError when it
    // cannot.
    void Write(std::size_t index, const std::string& text);

    // Flushes and closes every temporary file, renames the regular ones into
    // place, then copies the others into their targets. Throws OutputError
    // naming what failed and which outputs were already replaced.
    void Commit();

private:
    struct Output
    {
        std::string path;   // as given
        std::string target; // with symlinks followed
        std::string role;
        enum class Kind { Renamed, InPlace, Descriptor } kind = Kind::Renamed;
        int descriptor = -1; // Kind::Descriptor
        bool existed = false;
        unsigned mode = 0; // the existing target's permission bits (0777)
        long owner = -1;   // and its owner and group (-1: unknown)
        long group = -1;
        std::filesystem::path stage; // the temporary folder, for Kind::InPlace and Descriptor
        std::string temporary;
        CleanupRegistration cleanup; // of `temporary`
        std::FILE* file = nullptr;
        bool vanishing = false; // `file` is a CreateVanishingFile's
        bool done = false;
    };
    void Discard();
    std::vector<Output> outputs_;
    std::vector<std::string> inputs_;
    unsigned newMode_ = 0666u; // NewFileMode, read by the first Add
};

// Writes one file whole or not at all (OutputFiles with one output): throws
// UsageError when `path` is a directory, else OutputError when it cannot.
void WriteFileAtomically(const std::string& path, const std::string& contents);

} // namespace charthost
