// Files as the system itself refers to them: a descriptor on POSIX, a
// HANDLE on Windows. check hands such files to its children, which find
// them by number, so they cross this interface as an integer
// (std::intptr_t) that only the system's own source reads
// (NativeFilesPosix.cpp, NativeFilesWindows.cpp).
//
// Threading: every call may be made from any thread; one NativeFile or
// SharedView object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace charthost {

#if defined(_WIN32)
// A native file or process as the Win32 calls take it (a HANDLE).
inline void* AsHandle(std::intptr_t native)
{
    return reinterpret_cast<void*>(native);
}
#endif

// Why a system call failed, taken as it failed (errno, or the code the call
// returned, on POSIX; GetLastError() on Windows), so that whatever runs
// while a message is put together cannot overwrite it.
class SystemError
{
public:
    SystemError() = default;
    explicit SystemError(long long code) : code_(code) {}
    // The calling thread's last error, now.
    static SystemError Last();

    // The reason in words: strerror's on POSIX ("No space left on device");
    // on Windows the code, "error 112", as the tools have always named it.
    std::string Text() const;
    // The reason as a message puts it after the thing that failed: ": No
    // space left on device" on POSIX, " (error 112)" on Windows, where a
    // bare code reads as an aside.
    std::string Suffix() const;

private:
    long long code_ = 0;
};

// Owns one open descriptor or HANDLE and closes it when destroyed.
// Move-only. kNone holds nothing: it is both a failed open()'s -1 and
// INVALID_HANDLE_VALUE.
class NativeFile
{
public:
    static constexpr std::intptr_t kNone = -1;

    NativeFile() = default;
    // Takes `native` over: it is closed with this object.
    explicit NativeFile(std::intptr_t native) : native_(native) {}
    NativeFile(NativeFile&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
    NativeFile& operator=(NativeFile&& other) noexcept
    {
        if (this != &other) {
            Close();
            native_ = std::exchange(other.native_, kNone);
        }
        return *this;
    }
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;
    ~NativeFile() { Close(); }

    explicit operator bool() const { return native_ != kNone; }
    // Borrowed: valid while this object holds it.
    std::intptr_t Get() const { return native_; }

private:
    void Close() noexcept;
    std::intptr_t native_ = kNone;
};

// Makes an empty file in `folder`, readable and writable, that leaves
// nothing behind however the processes holding it end: POSIX gives it no
// name (O_TMPFILE, else a name of `prefix` unlinked before this returns);
// Windows names it `prefix`, a random number and ".tmp", and deletes it once
// the last handle to it closes. A child can be handed it (Process::Start):
// on Windows the handle is inheritable, so every child started meanwhile
// inherits it; on POSIX it is closed on exec unless placed. Holds nothing,
// with `why` set, when the system refuses.
NativeFile CreateNamelessFile(const std::filesystem::path& folder, const std::string& prefix,
                              SystemError& why);

// Makes `bytes` the whole content of the borrowed `file`: written from its
// start, and the file cut where they end. The file's own offset is left as
// the system's calls leave it (POSIX: untouched; Windows: at the end), so
// such a file is read at offsets (ReadAt). Empty when done, else why not.
std::optional<SystemError> WriteWhole(std::intptr_t file, const std::string& bytes);

// Reads up to `size` bytes at `offset` of the borrowed `file` into `buffer`
// and returns how many it read: 0 at the end of the file and when it cannot
// be read, which a reader of a file another process may still be writing
// takes alike.
std::size_t ReadAt(std::intptr_t file, std::uint64_t offset, char* buffer, std::size_t size);

// The first bytes of a file mapped shared and writable: every store lands
// in the file, and in every other process's mapping of it, without a system
// call, and stays there when this process crashes. Move-only; unmapped when
// destroyed.
class SharedView
{
public:
    SharedView() = default; // maps nothing
    // Maps the first `size` bytes of `file`, which it takes over: POSIX
    // closes the descriptor at once, as the mapping keeps the file; Windows
    // keeps the handle with its mapping object until the view ends. Maps
    // nothing (Address() is null) when the system refuses; the file is then
    // closed.
    SharedView(NativeFile file, std::size_t size);
    SharedView(SharedView&& other) noexcept
        : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)),
          file_(std::move(other.file_)), mapping_(std::move(other.mapping_))
    {
    }
    SharedView& operator=(SharedView&& other) noexcept
    {
        if (this != &other) {
            Unmap();
            address_ = std::exchange(other.address_, nullptr);
            size_ = std::exchange(other.size_, 0);
            file_ = std::move(other.file_);
            mapping_ = std::move(other.mapping_);
        }
        return *this;
    }
    SharedView(const SharedView&) = delete;
    SharedView& operator=(const SharedView&) = delete;
    ~SharedView() { Unmap(); }

    // The mapped bytes, valid while this view holds them; null for none.
    void* Address() const { return address_; }

private:
    void Unmap() noexcept; // leaves address_ null
    void* address_ = nullptr;
    std::size_t size_ = 0;
    NativeFile file_;    // Windows: the mapped file's handle
    NativeFile mapping_; // Windows: the file-mapping object, closed as a file handle is
};

} // namespace charthost
