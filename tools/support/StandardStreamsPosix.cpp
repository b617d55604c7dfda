#include "tools/support/StandardStreams.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace charthost {
namespace {

bool heldForClosed[3] = {}; // written once, by HoldStandardDescriptors

} // namespace

void HoldStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number: this one, as those below it are open.
        const int null = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != descriptor) {
            dup2(null, descriptor);
            close(null);
        }
        heldForClosed[descriptor] = null >= 0;
    }
}

bool HeldForClosed(int descriptor)
{
    return descriptor >= 0 && descriptor <= 2 && heldForClosed[descriptor];
}

StandardOutputDiverted::StandardOutputDiverted(bool toNullDevice)
{
    std::cout.flush();
    std::fflush(stdout);
    saved_ = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0) {
        return;
    }
    const int target = toNullDevice ? open("/dev/null", O_WRONLY | O_CLOEXEC) : 2;
    if (target < 0 || dup2(target, 1) < 0) {
        close(saved_);
        saved_ = -1;
    }
    if (toNullDevice && target >= 0) {
        close(target);
    }
}

StandardOutputDiverted::~StandardOutputDiverted()
{
    std::cout.flush();
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, 1);
        close(saved_);
    }
}

bool IsBrokenPipe(int descriptor)
{
    struct stat file = {};
    if (fstat(descriptor, &file) != 0 || !(S_ISFIFO(file.st_mode) || S_ISSOCK(file.st_mode))) {
        return false;
    }
    // A pipe whose readers are all gone polls as an error for writing.
    pollfd poll_ = {descriptor, POLLOUT, 0};
    return poll(&poll_, 1, 0) == 1 && (poll_.revents & (POLLERR | POLLHUP)) != 0;
}

void NoteFailedWrite(int) {}

void EndForBrokenPipe()
{
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    raise(SIGPIPE);
    _exit(kBrokenPipeStatus); // SIGPIPE held off by a parent's mask of its own
}

} // namespace charthost
