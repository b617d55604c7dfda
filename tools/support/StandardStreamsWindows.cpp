#include "tools/support/StandardStreams.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <iostream>

namespace charthost {
namespace {

HANDLE HandleOf(int descriptor)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

bool Missing(HANDLE handle)
{
    // The C run-time gives -2 for a standard descriptor without a handle.
    return handle == INVALID_HANDLE_VALUE || handle == nullptr ||
           handle == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

bool heldForClosed[3] = {}; // written once, by HoldStandardDescriptors

// Windows' words for a write to a pipe that nobody reads: ERROR_NO_DATA
// ("the pipe is being closed"); Wine says ERROR_PIPE_NOT_CONNECTED.
bool PipeClosed(DWORD error)
{
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
           error == ERROR_PIPE_NOT_CONNECTED;
}

constexpr int kNoted = 64;
bool brokenWrite[kNoted] = {}; // by descriptor, from NoteFailedWrite

constexpr DWORD kStandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

} // namespace

void HoldStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (Missing(HandleOf(descriptor))) {
            const int null = _open("NUL", descriptor == 0 ? _O_RDONLY : _O_WRONLY);
            if (null >= 0 && null != descriptor) {
                _dup2(null, descriptor);
                _close(null);
            }
            heldForClosed[descriptor] = null >= 0;
        }
        // A plug-in of another C run-time takes its standard files from here.
        if (Missing(GetStdHandle(kStandardHandles[descriptor])) && !Missing(HandleOf(descriptor))) {
            SetStdHandle(kStandardHandles[descriptor], HandleOf(descriptor));
        }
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
    saved_ = _dup(1);
    if (saved_ < 0) {
        return;
    }
    const int target = toNullDevice ? _open("NUL", _O_WRONLY) : 2;
    if (target < 0 || _dup2(target, 1) != 0) {
        _close(saved_);
        saved_ = -1;
    }
    if (toNullDevice && target >= 0) {
        _close(target);
    }
    if (saved_ >= 0) {
        savedHandle_ = GetStdHandle(STD_OUTPUT_HANDLE);
        SetStdHandle(STD_OUTPUT_HANDLE, HandleOf(1));
    }
}

StandardOutputDiverted::~StandardOutputDiverted()
{
    std::cout.flush();
    std::fflush(stdout);
    if (saved_ >= 0) {
        // The mode chosen meanwhile (an output made binary) is the real
        // output's: _dup2 would bring back the mode it had.
        const int mode = _setmode(1, _O_BINARY);
        _dup2(saved_, 1);
        _close(saved_);
        if (mode != -1) {
            _setmode(1, mode);
        }
        SetStdHandle(STD_OUTPUT_HANDLE, savedHandle_);
    }
}

bool IsBrokenPipe(int descriptor)
{
    const HANDLE handle = HandleOf(descriptor);
    if (Missing(handle) || GetFileType(handle) != FILE_TYPE_PIPE) {
        return false;
    }
    return (descriptor >= 0 && descriptor < kNoted && brokenWrite[descriptor]) ||
           PipeClosed(GetLastError());
}

void NoteFailedWrite(int descriptor)
{
    if (PipeClosed(GetLastError())) {
        errno = EPIPE;
        if (descriptor >= 0 && descriptor < kNoted) {
            brokenWrite[descriptor] = true;
        }
    }
}

void EndForBrokenPipe()
{
    TerminateProcess(GetCurrentProcess(), kBrokenPipeStatus);
    std::_Exit(kBrokenPipeStatus); // TerminateProcess of this process does not return
}

} // namespace charthost
