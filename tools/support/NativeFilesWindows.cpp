/*
 * Carries out the native-file interface with Win32 handles kept as integers. A file made by
 * CreateNamelessFile is written and read at explicit offsets, and can be given to a SharedView,
 * which then owns its handle and the mapping object's. The view takes them into its members only
 * once the mapping has succeeded; until then the local owners close them on every early return.
 */
#include "tools/support/NativeFiles.h"

#include <random>
#include <windows.h>

namespace charthost {

SystemError SystemError::Last()
{
    return SystemError(static_cast<long long>(GetLastError()));
}

std::string SystemError::Text() const
{
    return "error " + std::to_string(code_);
}

std::string SystemError::Suffix() const
{
    return " (" + Text() + ")";
}

void NativeFile::Close() noexcept
{
    if (native_ != kNone) {
        CloseHandle(AsHandle(native_));
        native_ = kNone;
    }
}

NativeFile CreateNamelessFile(const std::filesystem::path& folder, const std::string& prefix,
                              SystemError& why)
{
    std::random_device random;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Only a name already taken is worth another random number, up to 100 tries; another error
    // ends the loop at once and is the one `why` reports.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path name = folder / (prefix + std::to_string(random()) + ".tmp");
        HANDLE file =
            CreateFileW(name.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return NativeFile(reinterpret_cast<std::intptr_t>(file));
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    why = SystemError::Last();
    return NativeFile();
}

std::optional<SystemError> WriteWhole(std::intptr_t file, const std::string& bytes)
{
    const HANDLE handle = AsHandle(file);
    OVERLAPPED at{};
    DWORD written = 0;
    // The order matters: SetEndOfFile cuts at the file pointer, which SetFilePointer has just put
    // at the end of the new bytes. With nothing to write, WriteFile is skipped, `written` stays 0
    // and the file is cut to length 0.
    const bool done =
        (bytes.empty() ||
         WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at)) &&
        written == bytes.size() &&
        SetFilePointer(handle, static_cast<LONG>(bytes.size()), nullptr, FILE_BEGIN) !=
            INVALID_SET_FILE_POINTER &&
        SetEndOfFile(handle);
    if (!done) {
        return SystemError::Last();
    }
    return std::nullopt;
}

std::size_t ReadAt(std::intptr_t file, std::uint64_t offset, char* buffer, std::size_t size)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    DWORD got = 0;
    // At the end of the file, a read with an OVERLAPPED fails with ERROR_HANDLE_EOF, which this
    // test turns into 0.
    if (!ReadFile(AsHandle(file), buffer, static_cast<DWORD>(size), &got, &at)) {
        return 0;
    }
    return got;
}

SharedView::SharedView(NativeFile file, std::size_t size)
{
    // A file shorter than `size` is grown to it by this call. Failure is a null handle here, not
    // INVALID_HANDLE_VALUE.
    HANDLE mapping = CreateFileMappingA(AsHandle(file.Get()), nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(size), nullptr);
    if (mapping == nullptr) {
        return;
    }
    NativeFile owned(reinterpret_cast<std::intptr_t>(mapping));
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
    if (view == nullptr) {
        return;
    }
    address_ = view;
    size_ = size;
    file_ = std::move(file);
    mapping_ = std::move(owned);
}

// Ends the view only: file_ and mapping_ close afterwards, by their own destructors or when a move
// assignment replaces them.
void SharedView::Unmap() noexcept
{
    if (address_ != nullptr) {
        UnmapViewOfFile(address_);
        address_ = nullptr;
    }
}

} // namespace charthost
