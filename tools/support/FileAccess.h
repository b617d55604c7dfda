// What the system lets this user do with a path or a C descriptor, and the
// few calls by which chart-host reads its input and writes its outputs as
// the shell would: which targets it may write, how a file is made, renamed
// over another and given its permissions (FileAccessPosix.cpp,
// FileAccessWindows.cpp). What chart-host makes of the answers, and how it
// words them, is OutputFiles'. Paths are UTF-8; descriptors are the C
// run-time's (0, 1, 2, fileno).
//
// Threading: any thread, except where said. A call that fails and "sets
// errno" leaves the reason there for the caller to read at once.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace charthost {

// Whether `path` names one of the devices the system keeps names for in
// every folder and with any extension: NUL, CON, COM1 and the others on
// Windows; none on POSIX, whose devices are files of their own.
bool IsDeviceName(const std::string& path);

// Whether `descriptor` is open, and for what; a standard descriptor that
// was closed at the start counts as closed (HoldStandardDescriptors).
enum class DescriptorAccess { Closed, ReadOnly, Writable };
// Windows' C run-time tells an open descriptor from a closed one only:
// every open one counts as writable there.
DescriptorAccess AccessOf(int descriptor);

// Whether `descriptor` is a terminal (on Windows: a console, or another
// character device such as NUL).
bool IsTerminal(int descriptor);

// Bytes as they come through `file`: Windows' text mode would drop a CR and
// stop at ^Z. POSIX streams are binary already.
void SetBinaryMode(std::FILE* file);

// Writes what one system call takes of `size` bytes to `descriptor` at its
// offset (Windows: at most 1 GiB a call): the count written; 0 or less
// when it wrote nothing, with errno set for less. A call that a signal cut
// short before it wrote is made again.
std::ptrdiff_t WriteSome(int descriptor, const char* data, std::size_t size);

// Whether this user may write the existing file `path`, by its permissions
// as the system checks them for this user (access(W_OK)), so that a
// read-only file in a writable folder counts as unwritable. Sets errno when
// not.
bool MayWrite(const std::string& path);

// Whether this user may create and rename files in `folder`. Windows has no
// such bit that access reports: there it is always true, and creating the
// file finds out. Sets errno when not.
bool MayCreateIn(const std::string& folder);

// Creates `path`, which must not exist, readable and writable by this user
// alone (a partial output is nobody else's business), for writing and
// reading back in binary. On Windows it may be deleted while open, so that an interrupt's
// clean-up can remove it. Null, with errno set, on failure.
std::FILE* CreateExclusiveFile(const std::string& path);

// The system's temporary folder (TMPDIR, on Windows TMP or TEMP). Empty when
// there is none, with `problem` saying which setting names what, and what
// to do: "TMPDIR names /missing, which is no folder (No such file or
// directory): set it to an existing folder, or unset it to use /tmp".
std::filesystem::path TemporaryFolder(std::string& problem);

// The setting that names the temporary folder, for TemporaryFolder's words:
// its name, its value (null: unset) and what to do when it names no folder.
struct TemporarySetting
{
    const char* name;
    const char* value;
    const char* advice;
};
TemporarySetting TemporaryFolderSetting(); // each system's

// Creates a file for `path` that the system itself removes however this
// process ends (a crash, a plug-in's _exit or TerminateProcess) until
// KeepVanishingFile names it: on Linux an unnamed file in `path`'s folder
// (O_TMPFILE); on Windows the file `path` (which must not exist), marked for
// deletion when its last handle closes. Readable and writable by this user
// alone, open for reading and writing in binary. Null, with errno set,
// where the system or the folder's file system makes no such file: the
// caller then makes a named one (CreateExclusiveFile).
std::FILE* CreateVanishingFile(const std::string& path);

// Makes the vanishing `file`, flushed, the file `path` it was made for,
// which stays when closed. Empty when done, else the system's reason.
std::string KeepVanishingFile(std::FILE* file, const std::string& path);

// Renames `from` over `to`, replacing it (on Windows through to the disk).
// Empty when done, else the system's reason in words.
std::string RenameOver(const std::string& from, const std::string& to);

// A file's permission bits and its owner and group, where the system keeps
// them (POSIX).
struct FilePermissions
{
    unsigned mode = 0; // the permission bits (0777)
    long owner = -1;   // -1: unknown, or not to be changed
    long group = -1;
};

// `path`'s permissions, following symlinks; none on Windows, which keeps no
// such bits, and when the system cannot tell.
std::optional<FilePermissions> PermissionsOf(const std::string& path);

// The permission bits that `>` gives a new file: 0666 less the umask. POSIX
// can only read the umask by setting it, and sets it back: not while
// another thread creates files. (Windows: 0666, unused.)
unsigned NewFileMode();

// Gives the open `file` the owner and group of `permissions` (unless
// `owner` is -1) and its mode. Only root, or an owner keeping its own
// group, may change them: otherwise the file stays this user's, as an
// editor's save makes it, and that is no failure. False, with errno set,
// when the mode cannot be set. Windows keeps no such bits: always true.
bool SetPermissions(std::FILE* file, const FilePermissions& permissions);

} // namespace charthost
