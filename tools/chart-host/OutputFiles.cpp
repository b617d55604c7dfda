#include "tools/chart-host/OutputFiles.h"

#include "tools/support/Errors.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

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
    if (fs::exists(a, error) && fs::exists(b, error)) {
        return fs::equivalent(a, b, error) && !error;
    }
    const fs::path x = fs::weakly_canonical(fs::absolute(a, error), error);
    if (error) {
        return false;
    }
    const fs::path y = fs::weakly_canonical(fs::absolute(b, error), error);
    return !error && x == y;
}

bool Replace(const std::string& from, const std::string& to)
{
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

std::string TemporaryBeside(const fs::path& target)
{
    static std::random_device random;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    return (folder /
            ("." + target.filename().string() + ".tmp" + std::to_string(random() % 100000000)))
        .string();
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
            std::remove(out.temporary.c_str());
        }
    }
}

void OutputFiles::AddInput(const std::string& path)
{
    for (const Output& out : outputs_) {
        if (SameFile(out.path, path)) {
            throw UsageError(out.role + " " + out.path + " is the input " + path +
                             ": it would be overwritten");
        }
    }
    inputs_.push_back(path);
}

std::size_t OutputFiles::Add(const std::string& path, const std::string& role)
{
    for (const std::string& input : inputs_) {
        if (SameFile(path, input)) {
            throw UsageError(role + " " + path + " is the input " + input +
                             ": it would be overwritten");
        }
    }
    for (const Output& out : outputs_) {
        if (SameFile(path, out.path)) {
            throw UsageError(role + " " + path + " and " + out.role + " " + out.path +
                             " are the same file");
        }
    }
    Output out;
    out.path = path;
    out.role = role;
    std::error_code error;
    const fs::file_status status = fs::status(path, error); // follows symlinks
    if (!error && fs::exists(status)) {
        if (fs::is_directory(status)) {
            throw UsageError(role + " " + path + " is a directory");
        }
        out.inPlace = !fs::is_regular_file(status);
        out.target = fs::canonical(path, error).string();
        if (error) {
            out.target = path;
        }
    } else {
        const fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
        out.target = error ? path : resolved.string();
    }
    outputs_.push_back(std::move(out));
    return outputs_.size() - 1;
}

void OutputFiles::Open()
{
    for (Output& out : outputs_) {
        out.temporary = out.inPlace
                            ? TemporaryBeside(fs::temp_directory_path() / "chart-host-output")
                            : TemporaryBeside(out.target);
        out.file = std::fopen(out.temporary.c_str(), "wb");
        if (out.file == nullptr) {
            const std::string reason = Reason();
            out.temporary.clear();
            throw std::runtime_error("cannot write " + out.path + ": cannot create " +
                                     (out.inPlace ? "a temporary file" : "a file beside it") +
                                     ": " + reason);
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
        throw std::runtime_error("cannot write " + out.path + ": " + Reason());
    }
}

void OutputFiles::Commit()
{
    for (Output& out : outputs_) {
        const bool failed = std::ferror(out.file) != 0;
        const bool closed = std::fclose(out.file) == 0;
        out.file = nullptr;
        if (failed || !closed) {
            throw std::runtime_error("cannot write " + out.path + ": " + Reason());
        }
    }
    std::string replaced;
    const auto failure = [&](const std::string& what) {
        return std::runtime_error(what + (replaced.empty() ? std::string("; no output was changed")
                                                           : "; already replaced: " + replaced));
    };
    for (Output& out : outputs_) {
        if (out.inPlace) {
            continue;
        }
        if (!Replace(out.temporary, out.target)) {
            throw failure("cannot rename " + out.temporary + " to " + out.target + ": " + Reason());
        }
        out.done = true;
        replaced += (replaced.empty() ? "" : ", ") + out.path;
    }
    // Targets written in place come last: they cannot be put back.
    for (Output& out : outputs_) {
        if (!out.inPlace) {
            continue;
        }
        std::FILE* from = std::fopen(out.temporary.c_str(), "rb");
        std::FILE* to = from != nullptr ? std::fopen(out.target.c_str(), "wb") : nullptr;
        if (to == nullptr) {
            const std::string reason = Reason();
            if (from != nullptr) {
                std::fclose(from);
            }
            throw failure("cannot write " + out.path + ": " + reason);
        }
        char buffer[1 << 16];
        bool ok = true;
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0) {
            ok = ok && std::fwrite(buffer, 1, n, to) == n;
        }
        ok = ok && std::ferror(from) == 0;
        std::fclose(from);
        ok = std::fclose(to) == 0 && ok;
        if (!ok) {
            throw failure("cannot write " + out.path + ": " + Reason());
        }
        std::remove(out.temporary.c_str());
        out.done = true;
        replaced += (replaced.empty() ? "" : ", ") + out.path;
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
