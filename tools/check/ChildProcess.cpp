#include "tools/check/ChildProcess.h"

#include "tools/support/Processes.h"
#include "tools/support/SignalCleanup.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace charthost {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::duration<double> kLongestStart{60.0};

Process Start(const std::string& program, const ChildLaunch& launch, std::string& error)
{
    SystemError why;
    Process child = Process::Start(program, launch.args, launch.log, launch.inherit, why);
    if (!child) {
        error = "cannot start " + program + why.Suffix();
    }
    return child;
}

// True when the child has ended; fills `end`.
bool Ended(Process& child, ChildEnd& end)
{
    const std::optional<ProcessExit> exit = child.Poll();
    if (!exit) {
        return false;
    }
    if (exit->crashed) {
        end.how = ChildEnd::How::Crashed;
        end.description = exit->crash;
    } else {
        end.how = ChildEnd::How::Exited;
        end.exitCode = exit->code;
    }
    return true;
}

struct Running
{
    std::size_t index = 0;
    Process process;
    std::uint64_t steps = 0;
    std::int32_t begun = 0;    // schedules the child began
    std::int32_t reported = 0; // and reported
    Clock::time_point lastChange;
    // An interrupt of check ends the child through the tree's one clean-up;
    // the system's own ties (Linux's parent-death signal, the Windows job)
    // end it when check is killed outright.
    CleanupRegistration ended;
};

} // namespace

std::vector<ChildEnd> RunChildren(const std::string& program,
                                  const std::vector<ChildLaunch>& launches, unsigned parallel,
                                  double stallSeconds,
                                  const std::function<void(std::size_t)>& ended)
{
    std::vector<ChildEnd> ends(launches.size());
    std::vector<Running> running;
    std::size_t next = 0;
    const auto stall = std::chrono::duration<double>(stallSeconds);
    parallel = std::max(parallel, 1u);
    // Most children end within milliseconds: the wait between looks starts
    // short and grows while nothing happens, so that neither a short child's
    // end waits long to be seen nor a long one costs many looks.
    auto wait = std::chrono::microseconds(500);
    while (next < launches.size() || !running.empty()) {
        while (next < launches.size() && running.size() < parallel) {
            // A start can fail for a moment when many processes start at
            // once (Wine has been seen to refuse one with error 1359): a
            // few tries before the child counts as not started.
            std::string error;
            Process process;
            for (int attempt = 0; attempt < 5 && !process; ++attempt) {
                if (attempt > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50 << attempt));
                }
                process = Start(program, launches[next], error);
            }
            if (!process) {
                ends[next].how = ChildEnd::How::NotStarted;
                ends[next].description = error;
                if (ended) {
                    ended(next);
                }
            } else {
                CleanupRegistration registration = process.EndOnInterrupt();
                running.push_back(Running{next, std::move(process), 0, 0, 0, Clock::now(),
                                          std::move(registration)});
            }
            ++next;
        }
        std::this_thread::sleep_for(wait);
        wait = std::min(wait * 2, std::chrono::microseconds(16000));
        const auto now = Clock::now();
        for (std::size_t i = 0; i < running.size();) {
            Running& child = running[i];
            const ChildLaunch& launch = launches[child.index];
            ChildEnd& end = ends[child.index];
            const bool watched = static_cast<bool>(launch.progress);
            bool done = Ended(child.process, end);
            if (!done && watched) {
                const Progress progress = launch.progress();
                // The stall clock runs from the child's first schedule on: a
                // process that a busy machine (or Wine) is slow to start has
                // not stalled. A child that never gets there at all is
                // stopped after ten times as long. Once it has reported, what
                // is left is unloading and exiting, which take a loaded Wine
                // server seconds: a module's exit-time code that truly hangs
                // is stopped after ten times as long too.
                const auto limit = progress.begun == 0 ? std::max(stall * 10, kLongestStart)
                                   : progress.reported == progress.begun ? stall * 10
                                                                         : stall;
                if (progress.steps != child.steps || progress.begun != child.begun ||
                    progress.reported != child.reported) {
                    child.steps = progress.steps;
                    child.begun = progress.begun;
                    child.reported = progress.reported;
                    child.lastChange = now;
                } else if (now - child.lastChange > limit) {
                    // It may have ended in between: then it did not stall.
                    done = Ended(child.process, end);
                    if (!done) {
                        child.process.Kill();
                        end.how = ChildEnd::How::Stalled;
                        done = true;
                    }
                }
            }
            if (done) {
                if (watched) {
                    end.last = launch.progress();
                }
                if (ended) {
                    ended(child.index);
                }
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                wait = std::chrono::microseconds(500);
            } else {
                ++i;
            }
        }
    }
    return ends;
}

} // namespace charthost
