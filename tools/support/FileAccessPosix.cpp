#include "tools/support/FileAccess.h"

#include "tools/support/StandardStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace charthost {

bool IsDeviceName(const std::string&)
{
    return false;
}

DescriptorAccess AccessOf(int descriptor)
{
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || HeldForClosed(descriptor)) {
        return DescriptorAccess::Closed;
    }
    return (flags & O_ACCMODE) == O_RDONLY ? DescriptorAccess::ReadOnly
                                           : DescriptorAccess::Writable;
}

bool IsTerminal(int descriptor)
{
    return isatty(descriptor) != 0;
}

void SetBinaryMode(std::FILE*) {}

std::ptrdiff_t WriteSome(int descriptor, const char* data, std::size_t size)
{
    while (true) {
        const ssize_t written = write(descriptor, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        return written;
    }
}

bool MayWrite(const std::string& path)
{
    return access(path.c_str(), W_OK) == 0;
}

bool MayCreateIn(const std::string& folder)
{
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

namespace {

// An output's descriptor, moved far above those a process hands out first:
// a plug-in that writes to a descriptor it closed long ago (a log it opened
// as it loaded) must not write into chart-host's output, which would
// otherwise have taken that number. Returns the descriptor to use.
int AboveThePlugins(int descriptor)
{
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 128) {
        return descriptor;
    }
    const int floor = static_cast<int>(std::min<rlim_t>(limit.rlim_cur / 2, 512));
    const int high = fcntl(descriptor, F_DUPFD_CLOEXEC, floor);
    if (high < 0) {
        return descriptor;
    }
    close(descriptor);
    return high;
}

// `descriptor`, moved above the plug-in's numbers, as a stream for writing
// and reading back; null (the descriptor closed, errno kept) on failure.
std::FILE* OutputStream(int descriptor)
{
    descriptor = AboveThePlugins(descriptor);
    std::FILE* file = fdopen(descriptor, "w+b");
    if (file == nullptr) {
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    return file;
}

} // namespace

std::FILE* CreateExclusiveFile(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return descriptor < 0 ? nullptr : OutputStream(descriptor);
}

TemporarySetting TemporaryFolderSetting()
{
    return {"TMPDIR", std::getenv("TMPDIR"),
            "set it to an existing folder, or unset it to use /tmp"};
}

std::FILE* CreateVanishingFile(const std::string& path)
{
#if defined(O_TMPFILE)
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    return descriptor < 0 ? nullptr : OutputStream(descriptor);
#else
    static_cast<void>(path);
    errno = EOPNOTSUPP;
    return nullptr;
#endif
}

std::string KeepVanishingFile(std::FILE* file, const std::string& path)
{
    if (std::fflush(file) != 0) {
        return std::strerror(errno);
    }
    // Linking a descriptor's file by its name in /proc needs no privilege;
    // AT_EMPTY_PATH would.
    const std::string self = "/proc/self/fd/" + std::to_string(fileno(file));
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return std::strerror(errno);
    }
    return {};
}

std::string RenameOver(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? std::string() : std::strerror(errno);
}

std::optional<FilePermissions> PermissionsOf(const std::string& path)
{
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FilePermissions{info.st_mode & 0777u, static_cast<long>(info.st_uid),
                           static_cast<long>(info.st_gid)};
}

unsigned NewFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~mask;
}

bool SetPermissions(std::FILE* file, const FilePermissions& permissions)
{
    const int descriptor = fileno(file);
    if (permissions.owner >= 0) {
        (void)!fchown(descriptor, static_cast<uid_t>(permissions.owner),
                      static_cast<gid_t>(permissions.group));
    }
    return fchmod(descriptor, permissions.mode) == 0;
}

} // namespace charthost
