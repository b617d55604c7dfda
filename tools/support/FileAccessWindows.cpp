/*
 * Answers the questions of FileAccess.h through the Windows API and the C run-time. Paths are
 * turned from UTF-8 to wide text at each call. New files start as a handle from CreateNew, which
 * OutputStream wraps in a descriptor and then a stream; a vanishing file is also marked for
 * deletion until KeepVanishingFile clears the mark. Failures are given either as errno or as the
 * system's message, depending on the function.
 */
#include "tools/support/FileAccess.h"

#include "tools/support/StandardStreams.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <system_error>
#include <windows.h>

namespace charthost {

bool IsDeviceName(const std::string& path)
{
    // Lets the system decide by opening the path and asking what kind of object it got.
    // OPEN_EXISTING keeps the test from creating a file; a path that cannot be opened for writing
    // counts as no device.
    const HANDLE handle =
        CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool device = GetFileType(handle) == FILE_TYPE_CHAR;
    CloseHandle(handle);
    return device;
}

DescriptorAccess AccessOf(int descriptor)
{
    return _get_osfhandle(descriptor) == -1 || HeldForClosed(descriptor)
               ? DescriptorAccess::Closed
               : DescriptorAccess::Writable;
}

bool IsTerminal(int descriptor)
{
    return _isatty(descriptor) != 0;
}

void SetBinaryMode(std::FILE* file)
{
    _setmode(_fileno(file), _O_BINARY);
}

std::ptrdiff_t WriteSome(int descriptor, const char* data, std::size_t size)
{
    // _write returns an int, so the size is capped to keep the count in range. Of 3 GiB, one call
    // takes at most 1 GiB, and the caller goes on from the count returned.
    const int written =
        _write(descriptor, data, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 30)));
    if (written < 0) {
        NoteFailedWrite(descriptor); // a closed pipe: EPIPE, as on POSIX
    }
    return written;
}

bool MayWrite(const std::string& path)
{
    return _waccess(WideFromUtf8(path).c_str(), 2) == 0;
}

bool MayCreateIn(const std::string&)
{
    return true;
}

namespace {

// Creates `path`, which must not exist, with `access`; errno set on failure.
HANDLE CreateNew(const std::string& path, DWORD access)
{
    // CREATE_NEW tests and creates in one step, so no existing file is opened or emptied. Sharing
    // for deletion lets the file be renamed or removed while it is open.
    const HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read at once, before another call can replace it. Errors other than the ones named here
        // are reported as EACCES.
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS      ? EEXIST
                : error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT
                                                                                 : EACCES;
    }
    return handle;
}

// `handle` as a stream for writing and reading back; null (the handle
// closed) on failure.
std::FILE* OutputStream(HANDLE handle)
{
    // On success the descriptor owns the handle. From here on a failure must close the descriptor,
    // which closes the handle too; closing both would release it twice.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "w+b");
    if (file == nullptr) {
        _close(descriptor);
    }
    return file;
}

} // namespace

std::FILE* CreateExclusiveFile(const std::string& path)
{
    const HANDLE handle = CreateNew(path, GENERIC_READ | GENERIC_WRITE);
    return handle == INVALID_HANDLE_VALUE ? nullptr : OutputStream(handle);
}

namespace {

// Sets or clears the delete-on-close mark. The handle must have been opened with DELETE access,
// which CreateVanishingFile asks for and CreateExclusiveFile does not.
bool MarkForDeletion(HANDLE handle, bool deleted)
{
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

} // namespace

TemporarySetting TemporaryFolderSetting()
{
    const char* tmp = std::getenv("TMP");
    // TEMP is consulted only when TMP is unset; a TMP that is set but wrong is the one reported.
    return {"TMP (or TEMP)", tmp != nullptr ? tmp : std::getenv("TEMP"),
            "set it to an existing folder"};
}

std::FILE* CreateVanishingFile(const std::string& path)
{
    const HANDLE handle = CreateNew(path, GENERIC_READ | GENERIC_WRITE | DELETE);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // Deleted as the last handle closes, which the system does for a process
    // however it ends.
    if (!MarkForDeletion(handle, true)) {
        // The file already exists by now, so it is removed again: the caller may then create a
        // named one at the same path.
        CloseHandle(handle);
        DeleteFileW(WideFromUtf8(path).c_str());
        errno = EOPNOTSUPP;
        return nullptr;
    }
    return OutputStream(handle);
}

// The path is not needed, as the file has borne its name since it was created; clearing the mark
// is enough to make it stay.
std::string KeepVanishingFile(std::FILE* file, const std::string&)
{
    if (std::fflush(file) != 0) {
        return std::strerror(errno);
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (!MarkForDeletion(handle, false)) {
        return std::system_category().message(static_cast<int>(GetLastError()));
    }
    return {};
}

std::string RenameOver(const std::string& from, const std::string& to)
{
    // Without the replace flag an existing target would make the move fail. Copying is not allowed
    // for, so both paths must be on the same volume.
    if (MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return {};
    }
    return std::system_category().message(static_cast<int>(GetLastError()));
}

std::optional<FilePermissions> PermissionsOf(const std::string&)
{
    return std::nullopt;
}

unsigned NewFileMode()
{
    return 0666u;
}

bool SetPermissions(std::FILE*, const FilePermissions&)
{
    return true;
}

} // namespace charthost
