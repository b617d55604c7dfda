#include "tools/chart-host/OutputFiles.h"

#include "tools/support/Utf8Paths.h"

#include "tools/support/Errors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace charthost {
namespace {

namespace fs = std::filesystem;

std::string Reason()
{
    return std::strerror(errno);
}

// NUL, CON and the other names Windows keeps for devices, in any folder and
// with any extension: written in place, as `> NUL` writes them.
bool IsWindowsDevice(const std::string& path)
{
#if defined(_WIN32)
    const HANDLE handle =
        CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool device = GetFileType(handle) == FILE_TYPE_CHAR;
    CloseHandle(handle);
    return device;
#else
    static_cast<void>(path);
    return false;
#endif
}

// Whether two paths name one file: by the file system's identity when both
// exist, else by their canonical forms.
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    const fs::path pa = PathFromUtf8(a);
    const fs::path pb = PathFromUtf8(b);
    if (fs::exists(pa, error) && fs::exists(pb, error)) {
        return fs::equivalent(pa, pb, error) && !error;
    }
    const fs::path x = fs::weakly_canonical(fs::absolute(pa, error), error);
    if (error) {
        return false;
    }
    const fs::path y = fs::weakly_canonical(fs::absolute(pb, error), error);
    return !error && x == y;
}

// The descriptor a path names as the shell's own files, or -1: "-" and
// /dev/stdout are 1, /dev/stderr 2, /dev/fd/N and /proc/self/fd/N are N.
int DescriptorOf(const std::string& path)
{
    if (path == "-" || path == "/dev/stdout") {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
            int descriptor = -1;
            const char* end = path.data() + path.size();
            const auto result = std::from_chars(path.data() + prefix.size(), end, descriptor);
            return result.ec == std::errc() && result.ptr == end ? descriptor : -1;
        }
    }
    return -1;
}

std::string DescriptorName(int descriptor)
{
    return descriptor == 1   ? "standard output"
           : descriptor == 2 ? "standard error"
                             : "descriptor " + std::to_string(descriptor);
}

// Why output `path` cannot write to `descriptor`, or empty.
std::string DescriptorProblem(int descriptor)
{
#if defined(_WIN32)
    return _get_osfhandle(descriptor) == -1 ? DescriptorName(descriptor) + " is not open" : "";
#else
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0) {
        return DescriptorName(descriptor) + " is not open";
    }
    return (flags & O_ACCMODE) == O_RDONLY
               ? DescriptorName(descriptor) + " is open for reading only"
               : "";
#endif
}

void RemoveFile(const std::string& path)
{
    std::error_code ignored;
    fs::remove(PathFromUtf8(path), ignored);
}

bool MayWrite(const std::string& path)
{
#if defined(_WIN32)
    return _waccess(WideFromUtf8(path).c_str(), 2) == 0;
#else
    return access(path.c_str(), W_OK) == 0;
#endif
}

// Whether this user may create and rename files in `folder`. (Windows has
// no such bit that access reports: there, Open finds out.)
bool MayCreateIn(const std::string& folder)
{
#if defined(_WIN32)
    (void)folder;
    return true;
#else
    return access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

// Renames `from` over `to`; the system's reason when it cannot, else empty.
std::string Replace(const std::string& from, const std::string& to)
{
#if defined(_WIN32)
    if (MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return {};
    }
    return std::system_category().message(static_cast<int>(GetLastError()));
#else
    return std::rename(from.c_str(), to.c_str()) == 0 ? std::string() : Reason();
#endif
}

// Creates `path`, which must not exist, readable and writable by this user
// alone (a partial output is nobody else's business). On Windows it may be
// deleted while open, so that an interrupt can remove it. Null, with errno
// set, on failure.
std::FILE* CreateExclusive(const std::string& path)
{
#if defined(_WIN32)
    const HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS      ? EEXIST
                : error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT
                                                                                 : EACCES;
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        _close(descriptor);
    }
    return file;
#else
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    return file;
#endif
}

// The system's temporary folder. Throws OutputError, in the system's words,
// when it has none: an output staged there cannot be written.
fs::path TemporaryFolder()
{
    try {
        return fs::temp_directory_path();
    } catch (const fs::filesystem_error& e) {
        throw OutputError(e.what());
    }
}

std::string TemporaryName(const fs::path& folder, const std::string& name)
{
    static std::random_device random;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%08x%08x", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    return Utf8FromPath(folder / PathFromUtf8("." + name + ".tmp" + digits));
}

// Writes all of `size` bytes to `descriptor` at its offset.
bool WriteAll(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
#if defined(_WIN32)
        const int written =
            _write(descriptor, data, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 30)));
#else
        const ssize_t written = write(descriptor, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
#endif
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies the file `from` into `write` (which returns false with errno set).
bool CopyFile(const std::string& from, const std::function<bool(const char*, std::size_t)>& write)
{
    std::FILE* in = OpenFile(from, "rb");
    if (in == nullptr) {
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    std::size_t n = 0;
    while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        ok = write(buffer.data(), n);
    }
    const int error = errno;
    ok = ok && std::ferror(in) == 0;
    std::fclose(in);
    errno = error;
    return ok;
}

} // namespace

OutputFiles::~OutputFiles()
{
    Discard();
}

void OutputFiles::Discard()
{
    for (Output& out : outputs_) {
        if (out.file != nullptr) {
            std::fclose(out.file);
            out.file = nullptr;
        }
        if (!out.done && !out.temporary.empty()) {
            RemoveFile(out.temporary);
        }
        out.cleanup.Release();
    }
}

void OutputFiles::AddInput(const std::string& path)
{
    for (const Output& out : outputs_) {
        if (out.kind != Output::Kind::Descriptor && SameFile(out.path, path)) {
            throw UsageError(out.role + " " + out.path + " is the input " + path +
                             ": it would be overwritten");
        }
    }
    inputs_.push_back(path);
}

std::size_t OutputFiles::Add(const std::string& path, const std::string& role)
{
    Output out;
    out.path = path;
    out.role = role;
    out.descriptor = DescriptorOf(path);
    if (out.descriptor >= 0) {
        for (const Output& other : outputs_) {
            if (other.descriptor == out.descriptor) {
                throw UsageError(role + " " + path + " and " + other.role + " " + other.path +
                                 " are the same file");
            }
        }
        const std::string problem = DescriptorProblem(out.descriptor);
        if (!problem.empty()) {
            throw OutputError("cannot write " + path + ": " + problem);
        }
        out.kind = Output::Kind::Descriptor;
        out.target = DescriptorName(out.descriptor);
        outputs_.push_back(std::move(out));
        return outputs_.size() - 1;
    }
    for (const std::string& input : inputs_) {
        if (SameFile(path, input)) {
            throw UsageError(role + " " + path + " is the input " + input +
                             ": it would be overwritten");
        }
    }
    for (const Output& other : outputs_) {
        if (other.kind != Output::Kind::Descriptor && SameFile(path, other.path)) {
            throw UsageError(role + " " + path + " and " + other.role + " " + other.path +
                             " are the same file");
        }
    }
    if (IsWindowsDevice(path)) {
        out.existed = true;
        out.kind = Output::Kind::InPlace;
        out.target = path;
        outputs_.push_back(std::move(out));
        return outputs_.size() - 1;
    }
    std::error_code error;
    const fs::file_status status = fs::status(PathFromUtf8(path), error); // follows symlinks
    out.existed = !error && fs::exists(status);
    if (out.existed) {
        if (fs::is_directory(status)) {
            throw UsageError(role + " " + path + " is a directory");
        }
        out.target = Utf8FromPath(fs::canonical(PathFromUtf8(path), error));
        if (error) {
            out.target = path;
        }
        // As `>` does: a file this user may not write is not replaced, even
        // where the folder would allow a rename over it.
        if (!MayWrite(out.target)) {
            throw OutputError("cannot write " + path + ": " + Reason());
        }
    } else {
        const fs::path resolved =
            fs::weakly_canonical(fs::absolute(PathFromUtf8(path), error), error);
        out.target = error ? path : Utf8FromPath(resolved);
    }
    const fs::path folder = PathFromUtf8(out.target).parent_path();
    const std::string folderName = folder.empty() ? "." : Utf8FromPath(folder);
    const bool creatable = MayCreateIn(folderName);
    if (!out.existed && !creatable) {
        throw OutputError("cannot write " + path + ": cannot create a file in " + folderName +
                          ": " + Reason());
    }
    // A file this user may write in a folder they may not: written in place.
    out.kind = out.existed && (!fs::is_regular_file(status) || !creatable) ? Output::Kind::InPlace
                                                                           : Output::Kind::Renamed;
#if !defined(_WIN32)
    struct stat info = {};
    if (out.existed && stat(out.target.c_str(), &info) == 0) {
        out.mode = info.st_mode & 0777u;
        out.owner = static_cast<long>(info.st_uid);
        out.group = static_cast<long>(info.st_gid);
    }
#endif
    outputs_.push_back(std::move(out));
    return outputs_.size() - 1;
}

bool OutputFiles::IsDescriptor(std::size_t index) const
{
    return outputs_.at(index).kind == Output::Kind::Descriptor;
}

void OutputFiles::Open()
{
    for (Output& out : outputs_) {
        const bool beside = out.kind == Output::Kind::Renamed;
        const fs::path folder = beside ? PathFromUtf8(out.target).parent_path() : TemporaryFolder();
        const std::string name =
            beside ? Utf8FromPath(PathFromUtf8(out.target).filename()) : "chart-host-output";
        for (int attempt = 0; out.file == nullptr && attempt < 100; ++attempt) {
            out.temporary = TemporaryName(folder.empty() ? fs::path(".") : folder, name);
            // Registered before it exists, so that no interrupt finds it
            // made and unregistered.
            out.cleanup = RemoveOnSignal(out.temporary);
            out.file = CreateExclusive(out.temporary);
            if (out.file == nullptr && errno != EEXIST) {
                break;
            }
        }
        if (out.file == nullptr) {
            const std::string reason = Reason();
            out.cleanup.Release();
            out.temporary.clear();
            throw OutputError("cannot write " + out.path + ": cannot create " +
                              (beside ? "a file beside it" : "a temporary file") + ": " + reason);
        }
        std::setvbuf(out.file, nullptr, _IOFBF, 1 << 16);
    }
}

std::FILE* OutputFiles::Stream(std::size_t index)
{
    return outputs_.at(index).file;
}

void OutputFiles::Write(std::size_t index, const std::string& text)
{
    Output& out = outputs_.at(index);
    if (std::fwrite(text.data(), 1, text.size(), out.file) != text.size()) {
        throw OutputError("cannot write " + out.path + ": " + Reason());
    }
}

void OutputFiles::Commit()
{
#if !defined(_WIN32)
    // What `>` gives a new file. (umask can only be read by setting it.)
    const mode_t mask = umask(0);
    umask(mask);
#endif
    for (Output& out : outputs_) {
        int error = std::fflush(out.file) != 0 || std::ferror(out.file) != 0 ? errno : 0;
#if !defined(_WIN32)
        if (error == 0 && out.kind == Output::Kind::Renamed) {
            const int descriptor = fileno(out.file);
            if (out.existed && out.owner >= 0) {
                // Only root, or an owner keeping its own group, may: else
                // the file becomes this user's, as an editor's save makes it.
                (void)!fchown(descriptor, static_cast<uid_t>(out.owner),
                              static_cast<gid_t>(out.group));
            }
            if (fchmod(descriptor, out.existed ? out.mode : 0666u & ~mask) != 0) {
                error = errno;
            }
        }
#endif
        if (std::fclose(out.file) != 0 && error == 0) {
            error = errno;
        }
        out.file = nullptr;
        if (error != 0) {
            throw OutputError("cannot write " + out.path + ": " + std::strerror(error));
        }
    }
    std::string replaced;
    const auto failure = [&](const std::string& what) {
        return OutputError(what + (replaced.empty() ? std::string("; no output was changed")
                                                    : "; already replaced: " + replaced));
    };
    const auto finished = [&](Output& out) {
        out.done = true;
        out.cleanup.Release();
        replaced += (replaced.empty() ? "" : ", ") + out.path;
    };
    {
        // All renames or none, as far as an interrupt goes.
        const SignalsHeld held;
        for (Output& out : outputs_) {
            if (out.kind != Output::Kind::Renamed) {
                continue;
            }
            if (const std::string why = Replace(out.temporary, out.target); !why.empty()) {
                throw failure("cannot rename " + out.temporary + " to " + out.target + ": " + why);
            }
            finished(out);
        }
    }
    // Targets written in place come last: they cannot be put back.
    for (Output& out : outputs_) {
        if (out.kind == Output::Kind::Renamed) {
            continue;
        }
        bool ok = false;
        if (out.kind == Output::Kind::Descriptor) {
            // What this process printed through stdio comes first, in order.
            std::fflush(nullptr);
            ok = CopyFile(out.temporary, [&out](const char* data, std::size_t size) {
                return WriteAll(out.descriptor, data, size);
            });
        } else if (std::FILE* to = OpenFile(out.target, "wb")) {
            const bool copied = CopyFile(out.temporary, [to](const char* data, std::size_t size) {
                return std::fwrite(data, 1, size, to) == size;
            });
            const int error = errno;
            const bool closed = std::fclose(to) == 0;
            if (!copied) {
                errno = error; // the first failure's reason
            }
            ok = copied && closed;
        }
        if (!ok) {
            // Part of this target may be written: no claim that nothing was.
            const std::string reason = Reason();
            throw OutputError(
                "cannot write " + (out.kind == Output::Kind::Descriptor ? out.target : out.path) +
                ": " + reason + (replaced.empty() ? "" : "; already replaced: " + replaced));
        }
        RemoveFile(out.temporary);
        finished(out);
    }
}

void WriteFileAtomically(const std::string& path, const std::string& contents)
{
    OutputFiles files;
    const std::size_t index = files.Add(path, "output");
    files.Open();
    files.Write(index, contents);
    files.Commit();
}

} // namespace charthost
