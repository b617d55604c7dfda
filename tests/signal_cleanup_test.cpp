// The interrupt clean-up that every tool shares: a child process registers
// files and a process of its own, is sent a signal, and must remove the
// registered files, kill the registered process, and die of that signal.
#include "tools/support/SignalCleanup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace charthost;

TEST(SignalCleanupTable, RefusesATooLongPathAndFreesSlotsOnRelease)
{
    EXPECT_THROW(RemoveOnSignal("/" + std::string(5000, 'x')), std::runtime_error);
    // Far more registrations than slots, one at a time: each release frees one.
    for (int i = 0; i < 1000; ++i) {
        CleanupRegistration registration = RemoveOnSignal("/nonexistent/" + std::to_string(i));
        CleanupRegistration moved = std::move(registration);
    }
    std::vector<CleanupRegistration> held;
    EXPECT_THROW(
        {
            for (int i = 0; i < 1000; ++i) {
                held.push_back(RemoveOnSignal("/nonexistent/" + std::to_string(i)));
            }
        },
        std::runtime_error);
    EXPECT_EQ(held.size(), 128u);
}

// Windows has no signals to send to one process (a console control event
// goes to every process of the console): the handler there shares the table
// tested above and is not run here.
#if !defined(_WIN32)

namespace fs = std::filesystem;

struct Case
{
    const char* what;
    int sent;         // the signal sent
    int ignored;      // a signal ignored before InstallSignalCleanup (0: none), sent first
    bool holdRenames; // the child renames a file inside a SignalsHeld scope when told
};

std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.what;
}

class SignalCleanup : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        char name[] = "/tmp/signal-cleanup-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        work_ = name;
    }
    void TearDown() override { fs::remove_all(work_); }
    fs::path work_;
};

void Touch(const fs::path& path)
{
    std::ofstream(path) << "x";
}

// Reads exactly `size` bytes; false at the end of the pipe.
bool ReadAll(int descriptor, void* data, std::size_t size)
{
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = read(descriptor, at, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// The child: registers what it makes, tells the parent the pid of its own
// child, and waits to be signalled. Never returns.
[[noreturn]] void Child(const Case& c, const fs::path& work, int ready, int go, int alive)
{
    if (c.ignored != 0) {
        std::signal(c.ignored, SIG_IGN);
    }
    InstallSignalCleanup();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
        for (;;) {
            pause(); // holds `alive` open until it is killed
        }
    }
    close(alive);
    // A relative path, registered before the folder changes.
    if (chdir(work.c_str()) != 0) {
        _exit(90);
    }
    CleanupRegistration removed = RemoveOnSignal("removed.tmp");
    Touch("removed.tmp");
    {
        CleanupRegistration dropped = RemoveOnSignal("kept.tmp");
        Touch("kept.tmp");
    }
    CleanupRegistration staged = RemoveOnSignal("staged.tmp");
    Touch("staged.tmp");
    CleanupRegistration ended = EndOnSignal(grandchild);
    if (chdir("/") != 0) {
        _exit(91);
    }
    if (c.holdRenames) {
        const SignalsHeld held;
        (void)!write(ready, &grandchild, sizeof grandchild);
        char byte = 0;
        (void)!read(go, &byte, 1); // the signal is sent before this byte
        std::rename((work / "staged.tmp").c_str(), (work / "target").c_str());
        staged.Release();
    } else {
        (void)!write(ready, &grandchild, sizeof grandchild);
    }
    for (;;) {
        pause();
    }
}

TEST_P(SignalCleanup, RemovesTheFilesEndsTheProcessesAndDiesOfTheSignal)
{
    const Case& c = GetParam();
    int ready[2];
    int go[2];
    int alive[2]; // the grandchild holds the write end while it lives
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(alive), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(go[1]);
        close(alive[0]);
        Child(c, work_, ready[1], go[0], alive[1]);
    }
    close(ready[1]);
    close(go[0]);
    close(alive[1]);
    pid_t grandchild = 0;
    ASSERT_TRUE(ReadAll(ready[0], &grandchild, sizeof grandchild));
    if (c.ignored != 0) {
        ASSERT_EQ(kill(child, c.ignored), 0); // discarded: the child lives on
    }
    ASSERT_EQ(kill(child, c.sent), 0);
    if (c.holdRenames) {
        ASSERT_EQ(write(go[1], "g", 1), 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sent) << "status " << status;

    EXPECT_FALSE(fs::exists(work_ / "removed.tmp"));
    EXPECT_TRUE(fs::exists(work_ / "kept.tmp")); // its registration had ended
    EXPECT_FALSE(fs::exists(work_ / "staged.tmp"));
    EXPECT_EQ(fs::exists(work_ / "target"), c.holdRenames); // the held rename completed

    // The grandchild is gone once the last write end of `alive` closes. (The
    // bound only keeps a failure from hanging the suite.)
    pollfd end = {alive[0], POLLIN, 0};
    const bool closed = poll(&end, 1, 20000) == 1;
    char byte = 0;
    EXPECT_TRUE(closed && read(alive[0], &byte, 1) == 0) << "the registered process lives on";
    if (!closed) {
        kill(grandchild, SIGKILL);
    }
    close(ready[0]);
    close(go[1]);
    close(alive[0]);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Signals, SignalCleanup, ::testing::Values(
    Case{"SIGINT", SIGINT, 0, false},
    Case{"SIGTERM", SIGTERM, 0, false},
    Case{"SIGHUP", SIGHUP, 0, false},
    Case{"SIGHUP ignored from the start stays ignored", SIGTERM, SIGHUP, false},
    Case{"renames in a SignalsHeld scope complete first", SIGTERM, 0, true}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
        }
        return name;
    });
// clang-format on

#endif

} // namespace
