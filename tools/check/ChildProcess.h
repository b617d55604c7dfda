// Children of chart-host: each runs one unit of work in a process of its
// own, so that a plug-in that crashes or hangs ends that child, not the
// parent. One mechanism on every system: posix_spawn on Linux, CreateProcess
// on Windows.
#pragma once

#include "tools/check/ProgressBoard.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace charthost {

struct ChildLaunch
{
    std::vector<std::string> args; // after the program name
    // The child's standard output and error: a ChildFile's Native().
    std::intptr_t log = -1;
    // POSIX: the parent's descriptors the child inherits, at the child's
    // descriptor numbers. Windows: every inheritable handle is inherited.
    std::vector<std::pair<std::intptr_t, int>> inherit;
    // Reads the child's progress board; empty: the child is never stopped.
    std::function<Progress()> progress;
};

struct ChildEnd
{
    enum class How { Exited, Crashed, Stalled, NotStarted };
    How how = How::NotStarted;
    int exitCode = 0;        // How::Exited
    std::string description; // crash: "signal 11 (Segmentation fault)"; not started: why
    Progress last;           // the child's progress when it ended
};

// Runs every child of `program`, at most `parallel` at once, and returns how
// each ended, in the order given. A child whose progress has not changed for
// `stallSeconds` is killed and reported as stalled; ten times as long while
// it starts, and once it has reported the schedule it began (its unloading
// and exit). Must be called on the
// thread that outlives the children (the main thread): on Linux they are
// told to die with it. On Windows they run in a job that ends them when this
// process ends, however it ends.
// `ended` (may be empty) is told of each child as it ends, by its index, on
// the calling thread.
std::vector<ChildEnd> RunChildren(const std::string& program,
                                  const std::vector<ChildLaunch>& launches, unsigned parallel,
                                  double stallSeconds,
                                  const std::function<void(std::size_t)>& ended = {});

} // namespace charthost
