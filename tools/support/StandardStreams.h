// The standard streams as the shell hands them over, and as chart-host
// keeps them (StandardStreamsPosix.cpp, StandardStreamsWindows.cpp): held
// open, so that no file of the program takes their numbers; standard output
// lent to standard error while a plug-in's code may print; and the quiet end
// of a run whose reader went away, as the shell's tools end.
//
// Threading: the main thread, while no other thread writes to standard
// output or opens files.
#pragma once

namespace charthost {

// Opens the null device onto each of descriptors 0, 1 and 2 that is closed
// (on Windows, also where the standard handle is missing), so that no file
// opened later takes a standard number: under `2>&-` a child's report
// would be what standard error receives. Called first in main, before
// anything opens a file. A descriptor that cannot be opened stays closed.
void HoldStandardDescriptors();

// Whether `descriptor` was closed when the program started and holds the
// null device only since HoldStandardDescriptors: an output there is still
// refused as not open (AccessOf says Closed), as `>&-` asked.
bool HeldForClosed(int descriptor);

// While it lives, standard output (descriptor 1; on Windows also the
// process's standard output handle, which a plug-in of another C run-time
// reads) is a copy of standard error, or of the null device when
// `toNullDevice`, so that what a plug-in prints cannot reach an output that
// is standard output. stdout and std::cout are flushed as it begins (what
// was written before goes to the real output) and as it ends (what was
// written meanwhile goes to the copy). When descriptor 1 cannot be copied,
// nothing is diverted.
class StandardOutputDiverted
{
public:
    explicit StandardOutputDiverted(bool toNullDevice);
    ~StandardOutputDiverted();
    StandardOutputDiverted(const StandardOutputDiverted&) = delete;
    StandardOutputDiverted& operator=(const StandardOutputDiverted&) = delete;

private:
    int saved_ = -1; // descriptor 1 as it was
#if defined(_WIN32)
    void* savedHandle_ = nullptr; // the standard output handle as it was
#endif
};

// Whether `descriptor` is a pipe (or a socket) whose reading end is
// closed, so that a write to it fails because nothing reads it any more
// (`chart-host ... | head -1`). False for every other file. POSIX asks the
// pipe. Windows cannot tell without writing (Wine takes even a write of
// nothing): there it is known from a write to it that failed, noted by
// NoteFailedWrite, or from the system's last error right after a stdio
// write to it failed.
bool IsBrokenPipe(int descriptor);

// Windows: notes that a write to `descriptor` just failed, for
// IsBrokenPipe, and when the system says its pipe is closed sets errno to
// EPIPE, as POSIX does (the C run-time says EINVAL). POSIX: nothing.
void NoteFailedWrite(int descriptor);

// The status a run ends with when its reader went away: what the POSIX
// shells show for a process that SIGPIPE ended (128 + 13). Windows, which has
// no such signal, exits with it.
inline constexpr int kBrokenPipeStatus = 141;

// Ends this process as the shell's tools end when what they write is no
// longer read: on POSIX by SIGPIPE, on Windows with kBrokenPipeStatus.
// Nothing else runs (no flush, no atexit handler): call it once the
// program's files are cleaned up.
[[noreturn]] void EndForBrokenPipe();

} // namespace charthost
