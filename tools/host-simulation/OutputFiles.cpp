#include "tools/host-simulation/OutputFiles.h"

#include "tools/support/Utf8Paths.h"

#include "tools/support/Errors.h"
#include "tools/support/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace charthost {
namespace {

namespace fs = std::filesystem;

std::string Reason()
{
    return std::strerror(errno);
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
    switch (AccessOf(descriptor)) {
    case DescriptorAccess::Closed:
        return DescriptorName(descriptor) + " is not open";
    case DescriptorAccess::ReadOnly:
        return DescriptorName(descriptor) + " is open for reading only";
    case DescriptorAccess::Writable:
        break;
    }
    return "";
}

void RemoveFile(const std::string& path)
{
    std::error_code ignored;
    fs::remove(PathFromUtf8(path), ignored);
}

// The system's temporary folder, where output `path` is staged: found as
// the output is added, before a plug-in runs (which may change TMPDIR).
// Throws OutputError, saying which setting to change, when there is none.
fs::path StageFolder(const std::string& path)
{
    std::string problem;
    fs::path folder = TemporaryFolder(problem);
    if (folder.empty()) {
        throw OutputError("cannot write " + path + ": it is staged in the temporary folder, and " +
                          problem);
    }
    return folder;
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
        const std::ptrdiff_t written = WriteSome(descriptor, data, size);
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies the open file `in`, from its start, into `write` (which returns
// false with errno set).
bool CopyFile(std::FILE* in, const std::function<bool(const char*, std::size_t)>& write)
{
    if (std::fflush(in) != 0 || std::fseek(in, 0, SEEK_SET) != 0) {
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    std::size_t n = 0;
    while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        ok = write(buffer.data(), n);
    }
    return ok && std::ferror(in) == 0;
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
    // What `>` gives a new file, read before a plug-in runs (which may set
    // the umask).
    if (outputs_.empty()) {
        newMode_ = NewFileMode();
    }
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
        out.stage = StageFolder(path);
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
    // NUL, CON and the other device names of Windows, in any folder and with
    // any extension: written in place, as `> NUL` writes them.
    if (IsDeviceName(path)) {
        out.existed = true;
        out.kind = Output::Kind::InPlace;
        out.target = path;
        out.stage = StageFolder(path);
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
    if (out.kind == Output::Kind::InPlace) {
        out.stage = StageFolder(path);
    }
    if (const std::optional<FilePermissions> kept =
            out.existed ? PermissionsOf(out.target) : std::nullopt) {
        out.mode = kept->mode;
        out.owner = kept->owner;
        out.group = kept->group;
    }
    outputs_.push_back(std::move(out));
    return outputs_.size() - 1;
}

bool OutputFiles::IsDescriptor(std::size_t index) const
{
    return outputs_.at(index).kind == Output::Kind::Descriptor;
}

int OutputFiles::Descriptor(std::size_t index) const
{
    return IsDescriptor(index) ? outputs_.at(index).descriptor : -1;
}

void OutputFiles::Open()
{
    for (Output& out : outputs_) {
        const bool beside = out.kind == Output::Kind::Renamed;
        const fs::path folder = beside ? PathFromUtf8(out.target).parent_path() : out.stage;
        const std::string name =
            beside ? Utf8FromPath(PathFromUtf8(out.target).filename()) : "chart-host-output";
        for (int attempt = 0; out.file == nullptr && attempt < 100; ++attempt) {
            out.temporary = TemporaryName(folder.empty() ? fs::path(".") : folder, name);
            // Registered before it exists, so that no interrupt finds it
            // made and unregistered.
            out.cleanup = RemoveOnSignal(out.temporary);
            // One the system removes however the process ends, where it can.
            out.file = CreateVanishingFile(out.temporary);
            out.vanishing = out.file != nullptr;
            if (out.file == nullptr && errno != EEXIST) {
                out.file = CreateExclusiveFile(out.temporary);
            }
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
    const unsigned newMode = newMode_;
    for (Output& out : outputs_) {
        int error = std::fflush(out.file) != 0 || std::ferror(out.file) != 0 ? errno : 0;
        std::string why;
        if (out.kind == Output::Kind::Renamed) {
            // An existing target keeps its permissions, its owner and group
            // where this user may keep them.
            if (error == 0 &&
                !SetPermissions(out.file, out.existed
                                              ? FilePermissions{out.mode, out.owner, out.group}
                                              : FilePermissions{newMode, -1, -1})) {
                error = errno;
            }
            // Named only now, to be renamed into place: until here no ending
            // of the process could leave it behind.
            if (error == 0 && out.vanishing) {
                why = KeepVanishingFile(out.file, out.temporary);
            }
            if (std::fclose(out.file) != 0 && error == 0) {
                error = errno;
            }
            out.file = nullptr;
        }
        if (error != 0) {
            why = std::strerror(error);
        }
        if (!why.empty()) {
            throw OutputError("cannot write " + out.path + ": " + why);
        }
    }
    // What a failure leaves, in two words: targets renamed into place, and
    // those written in place (a device, a descriptor: /dev/null is written,
    // never replaced).
    std::string replaced;
    std::string written;
    const auto changed = [&] {
        return (replaced.empty() ? std::string() : "; already replaced: " + replaced) +
               (written.empty() ? std::string() : "; already written: " + written);
    };
    const auto failure = [&](const std::string& what) {
        const std::string left = changed();
        return OutputError(what + (left.empty() ? std::string("; no output was changed") : left));
    };
    const auto finished = [&](Output& out) {
        out.done = true;
        out.cleanup.Release();
        std::string& list = out.kind == Output::Kind::Renamed ? replaced : written;
        list += (list.empty() ? "" : ", ") + out.path;
    };
    {
        // All renames or none, as far as an interrupt goes.
        const SignalsHeld held;
        for (Output& out : outputs_) {
            if (out.kind != Output::Kind::Renamed) {
                continue;
            }
            if (const std::string why = RenameOver(out.temporary, out.target); !why.empty()) {
                throw failure("cannot rename " + out.temporary + " to " + out.target + ": " + why);
            }
            finished(out);
        }
    }
    // Targets written in place come last: they cannot be put back. Each is
    // copied from its temporary file, still open (a vanishing one has no
    // name to open it by).
    for (Output& out : outputs_) {
        if (out.kind == Output::Kind::Renamed) {
            continue;
        }
        bool ok = false;
        if (out.kind == Output::Kind::Descriptor) {
            // What this process printed through stdio comes first, in order.
            std::fflush(nullptr);
            ok = CopyFile(out.file, [&out](const char* data, std::size_t size) {
                return WriteAll(out.descriptor, data, size);
            });
        } else if (std::FILE* to = OpenFile(out.target, "wb")) {
            const bool copied = CopyFile(out.file, [to](const char* data, std::size_t size) {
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
            throw OutputError("cannot write " +
                              (out.kind == Output::Kind::Descriptor ? out.target : out.path) +
                              ": " + reason + changed());
        }
        std::fclose(out.file);
        out.file = nullptr;
        if (!out.vanishing) {
            RemoveFile(out.temporary);
        }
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
