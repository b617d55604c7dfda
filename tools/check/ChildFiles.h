// The files through which a child of check reports: its result, its
// progress board and its log. Each is made by the parent, handed to the
// child as an inherited descriptor (POSIX) or handle (Windows), and has no
// name in the file system from the start: unlinked on POSIX, delete-on-close
// on Windows. So nothing is left behind when check or a child is killed,
// even by SIGKILL, and no folder of check's can vanish under it.
#pragma once

#include "tools/support/NativeFiles.h"

#include <cstdint>
#include <string>

namespace charthost {

class ChildFile
{
public:
    // Makes an empty file in the system's temporary folder. Throws ToolError
    // naming the folder and the system's reason.
    ChildFile();
    ChildFile(const ChildFile&) = delete;
    ChildFile& operator=(const ChildFile&) = delete;
    ChildFile(ChildFile&& other) noexcept;
    ChildFile& operator=(ChildFile&& other) = delete;
    ~ChildFile();

    // Writes `bytes` at the start of the file. Throws ToolError (a full disk).
    void Fill(const std::string& bytes);
    // Reads the first `size` bytes (all, for the default): what the child
    // wrote so far.
    std::string Read(std::size_t size = static_cast<std::size_t>(-1)) const;

    // How a child names the file on its command line when it inherits it
    // as descriptor `slot` (POSIX; Windows ignores the slot): "fd:3",
    // "handle:1234".
    std::string ChildName(int slot) const;
    // The parent's descriptor (POSIX) or handle (Windows).
    std::intptr_t Native() const { return file_.Get(); }

private:
    NativeFile file_;
};

// The child's side of an inherited file's name, or of a plain path: writes `text` as the
// whole file. Returns false and sets `error` when it cannot (a full disk).
bool WriteChildFile(const std::string& name, const std::string& text, std::string& error);

// Whether `name` names an inherited file ("fd:3", "handle:1234") rather
// than a path, and the descriptor or handle it names.
bool IsInheritedName(const std::string& name);
std::intptr_t InheritedNative(const std::string& name);

} // namespace charthost
