#include "tools/check/ProgressBoard.h"

#include "tools/check/ChildFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace charthost {

ProgressBoard::ProgressBoard(const std::string& name)
{
    if (!IsInheritedName(name)) {
        return;
    }
    const std::intptr_t native = InheritedNative(name);
#if defined(_WIN32)
    HANDLE file = reinterpret_cast<HANDLE>(native);
    HANDLE mapping =
        CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, sizeof(Progress), nullptr);
    if (mapping == nullptr) {
        return;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(Progress));
    if (view == nullptr) {
        CloseHandle(mapping);
        return;
    }
    mapping_ = mapping;
    progress_ = static_cast<volatile Progress*>(view);
#else
    const int fd = static_cast<int>(native);
    void* view = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd); // the mapping keeps the file
    if (view != MAP_FAILED) {
        progress_ = static_cast<volatile Progress*>(view);
    }
#endif
}

ProgressBoard::~ProgressBoard()
{
    if (progress_ == nullptr) {
        return;
    }
#if defined(_WIN32)
    UnmapViewOfFile(const_cast<Progress*>(progress_));
    CloseHandle(mapping_);
#else
    munmap(const_cast<Progress*>(progress_), sizeof(Progress));
#endif
}

void ProgressBoard::EnterExecute(std::int32_t from)
{
    if (progress_ != nullptr) {
        progress_->executeFrom = from;
        progress_->bar = from;
        progress_->method = -1;
        progress_->inExecute = 1;
        progress_->steps = progress_->steps + 1;
    }
}

void ProgressBoard::LeaveExecute()
{
    if (progress_ != nullptr) {
        progress_->inExecute = 0;
        progress_->steps = progress_->steps + 1;
    }
}

void ProgressBoard::Working()
{
    if (progress_ != nullptr) {
        progress_->steps = progress_->steps + 1;
    }
}

void ProgressBoard::HostCall(std::int32_t bar, std::int32_t method)
{
    if (progress_ != nullptr) {
        progress_->bar = bar;
        progress_->method = method;
        progress_->steps = progress_->steps + 1;
    }
}

void ProgressBoard::HostThrows()
{
    if (progress_ != nullptr) {
        progress_->hostThrew = 1;
    }
}

void CreateProgressFile(ChildFile& file)
{
    // Written, not only sized: a page the child maps must exist on the disk,
    // or its first store on a full disk would crash it as if the plug-in had.
    const Progress zero{};
    file.Fill(std::string(reinterpret_cast<const char*>(&zero), sizeof zero));
}

Progress ReadProgress(const ChildFile& file)
{
    Progress progress;
    const std::string bytes = file.Read(sizeof progress);
    if (bytes.size() == sizeof progress) {
        std::memcpy(&progress, bytes.data(), sizeof progress);
    }
    return progress;
}

} // namespace charthost
