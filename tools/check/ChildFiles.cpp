/*
 * Creates nameless temporary files, fills and reads them on the parent's side, and turns each into
 * a short text name that a child can get on its command line. The child passes that name to
 * WriteChildFile, which takes the number back out of it and writes to the inherited file, or
 * treats the text as a path when it has no such prefix. The parent's side and IsInheritedName
 * share the two prefixes, so both ends must agree on them. Failures are thrown as ToolError in the
 * parent and returned as text in the child.
 */
#include "tools/check/ChildFiles.h"

#include "tools/support/FileAccess.h"

#include "tools/host-simulation/OutputFiles.h"
#include "tools/support/Errors.h"
#include "tools/support/Processes.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace charthost {
namespace {

constexpr const char* kFd = "fd:";
constexpr const char* kHandle = "handle:";

NativeFile Make()
{
    std::string problem;
    const std::filesystem::path folder = TemporaryFolder(problem);
    if (folder.empty()) {
        throw ToolError("cannot make a file for check's children in the temporary folder: " +
                        problem);
    }
    SystemError why;
    NativeFile file = CreateNamelessFile(folder, "chart-host-check-", why);
    if (!file) {
        throw ToolError("cannot make a file for check's children in " + folder.u8string() +
                        why.Suffix());
    }
    return file;
}

} // namespace

ChildFile::ChildFile() : file_(Make()) {}

ChildFile::ChildFile(ChildFile&& other) noexcept = default;

ChildFile::~ChildFile() = default;

void ChildFile::Fill(const std::string& bytes)
{
    if (const std::optional<SystemError> failed = WriteWhole(file_.Get(), bytes)) {
        throw ToolError("cannot write a file for check's children in the temporary folder: " +
                        failed->Text());
    }
}

std::string ChildFile::Read(std::size_t size) const
{
    std::string text;
    char buffer[65536];
    // A short read is no end: the next one goes on at text.size(). For a size of 100000 the first
    // request is 65536 bytes and, if that is filled, the second 34464. Only a read of 0 bytes
    // stops before `size`, which is how the default size ends.
    while (text.size() < size) {
        const std::size_t want = std::min(sizeof buffer, size - text.size());
        const std::size_t got = ReadAt(file_.Get(), text.size(), buffer, want);
        if (got == 0) {
            break;
        }
        text.append(buffer, got);
    }
    return text;
}

std::string ChildFile::ChildName(int slot) const
{
    const InheritedFile seen = InheritedAs(file_.Get(), slot);
    return (seen.descriptor ? kFd : kHandle) + std::to_string(seen.number);
}

bool IsInheritedName(const std::string& name)
{
    return name.rfind(kFd, 0) == 0 || name.rfind(kHandle, 0) == 0;
}

// Expects a name that IsInheritedName accepts: for "handle:1234" the colon is at 6, so the digits
// start at 7. std::stoll throws when no digits follow.
std::intptr_t InheritedNative(const std::string& name)
{
    return static_cast<std::intptr_t>(std::stoll(name.substr(name.find(':') + 1)));
}

bool WriteChildFile(const std::string& name, const std::string& text, std::string& error)
{
    if (!IsInheritedName(name)) {
        try {
            WriteFileAtomically(name, text);
            return true;
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }
    const std::optional<SystemError> failed = WriteWhole(InheritedNative(name), text);
    if (failed) {
        error = "cannot write the result: " + failed->Text();
    }
    return !failed;
}

} // namespace charthost
