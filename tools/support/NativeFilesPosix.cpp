/*
 * Carries out the native-file interface with descriptors, held as integers and narrowed to int for
 * each call. Reads and writes name their own offsets, so processes that share a descriptor do not
 * move each other's position. WriteWhole and CreateNamelessFile report a failure through errno,
 * while ReadAt and SharedView show it only by their result.
 */
#include "tools/support/NativeFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace charthost {

SystemError SystemError::Last()
{
    return SystemError(errno);
}

std::string SystemError::Text() const
{
    return std::strerror(static_cast<int>(code_));
}

std::string SystemError::Suffix() const
{
    return ": " + Text();
}

void NativeFile::Close() noexcept
{
    if (native_ != kNone) {
        close(static_cast<int>(native_));
        native_ = kNone;
    }
}

NativeFile CreateNamelessFile(const std::filesystem::path& folder, const std::string& prefix,
                              SystemError& why)
{
#if defined(O_TMPFILE)
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return NativeFile(fd);
    }
#endif
    // Made with a name, which goes at once.
    std::string name = folder.string() + "/" + prefix + "XXXXXX";
    // mkostemp writes the letters it chose over the X's in `name`, so the unlink below removes the
    // very file made. This path also serves when the folder's file system refuses O_TMPFILE, and
    // `why` then tells of this second attempt.
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) {
        why = SystemError::Last();
        return NativeFile();
    }
    unlink(name.c_str());
    return NativeFile(named);
}

std::optional<SystemError> WriteWhole(std::intptr_t file, const std::string& bytes)
{
    const auto fd = static_cast<int>(file);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pwrite may take fewer bytes than asked: after 4096 of 10000, the next turn writes the
        // remaining 5904 at offset 4096.
        const ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) {
            return SystemError::Last();
        }
        done += static_cast<std::size_t>(n);
    }
    if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        return SystemError::Last();
    }
    return std::nullopt;
}

std::size_t ReadAt(std::intptr_t file, std::uint64_t offset, char* buffer, std::size_t size)
{
    const ssize_t got = pread(static_cast<int>(file), buffer, size, static_cast<off_t>(offset));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

SharedView::SharedView(NativeFile file, std::size_t size)
{
    // The file must already be long enough for `size`: touching a page wholly past its end raises
    // SIGBUS.
    void* view =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(file.Get()), 0);
    if (view != MAP_FAILED) {
        address_ = view;
        size_ = size;
    }
    // `file` closes here: the mapping keeps the file.
}

void SharedView::Unmap() noexcept
{
    if (address_ != nullptr) {
        munmap(address_, size_);
        address_ = nullptr;
    }
}

} // namespace charthost
