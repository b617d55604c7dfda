// A small record of how far a child run has got, kept in a file that the
// child maps into memory: every store lands in the file at once, without a
// system call, and stays there when the child crashes. The parent reads the
// file with ordinary reads to tell progress from a hang and, after a crash,
// where the child was. The file is a ChildFile the child inherits.
#pragma once

#include "tools/support/NativeFiles.h"

#include <cstdint>
#include <string>

namespace charthost {

struct Progress
{
    std::uint64_t steps = 0;       // grows with every host call and Execute
    std::int32_t bar = -1;         // curBar of the last host call
    std::int32_t executeFrom = -1; // the bar the running Execute started from
    std::int32_t method = -1;      // CKXHostMethod of the last host call; -1 none
    std::int32_t inExecute = 0;    // 1 while Execute runs
    std::int32_t hostThrew = 0;    // 1 once check made a host call throw
    // Which of the child's schedules the rest describes, by its place in
    // the child's request: a child runs one or several, one after another.
    std::int32_t unit = 0;
    // How many schedules the child has begun: 0 while its process starts
    // and reads the bars, which is check's own work, however long a busy
    // machine makes it.
    std::int32_t begun = 0;
    // How many schedules the child has reported. Once it equals `begun`, the
    // child is unloading the module, comparing the process or exiting: the
    // module's exit-time code and check's own work, which a loaded Wine
    // server can make take seconds.
    std::int32_t reported = 0;
};

// The child's side. Not copyable; unmaps on destruction. A board that could
// not be opened (or was never asked for) ignores every post.
class ProgressBoard
{
public:
    ProgressBoard() = default;
    // Maps the inherited file `name` ("fd:4", "handle:1234": ChildFile's
    // ChildName), which the parent made with CreateProgressFile.
    explicit ProgressBoard(const std::string& name);
    ProgressBoard(const ProgressBoard&) = delete;
    ProgressBoard& operator=(const ProgressBoard&) = delete;
    ~ProgressBoard();

    // The child's schedule at `unit` of its request begins: the rest of the
    // board starts again from nothing (steps 0: its module not loaded yet).
    void BeginSchedule(std::int32_t unit);
    void EnterExecute(std::int32_t from);
    void LeaveExecute();
    // check's own long work between calls (judging a large record): a step
    // that is no host call, so that the watchdog does not take it for the
    // plug-in's hang.
    void Working();
    void HostCall(std::int32_t bar, std::int32_t method);
    // The host call just posted throws, as check asked.
    void HostThrows();
    // The schedule begun last has its result written.
    void Reported();

private:
    SharedView view_;
    volatile Progress* progress_ = nullptr; // in view_
};

class ChildFile;

// The parent's side: makes the board all zero, and reads it back. Reading a
// short file gives a default Progress.
void CreateProgressFile(ChildFile& file);
Progress ReadProgress(const ChildFile& file);

} // namespace charthost
