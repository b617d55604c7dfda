#include "tools/check/ProgressBoard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace charthost {

ProgressBoard::ProgressBoard(const std::string& path)
{
#if defined(_WIN32)
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    HANDLE mapping =
        CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, sizeof(Progress), nullptr);
    CloseHandle(file); // the mapping keeps the file open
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
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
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

void ProgressBoard::HostCall(std::int32_t bar, std::int32_t method)
{
    if (progress_ != nullptr) {
        progress_->bar = bar;
        progress_->method = method;
        progress_->steps = progress_->steps + 1;
    }
}

void CreateProgressFile(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const Progress zero{};
    out.write(reinterpret_cast<const char*>(&zero), sizeof zero);
    if (!out.flush()) {
        throw std::runtime_error(path +
                                 ": cannot write the progress file: " + std::strerror(errno));
    }
}

Progress ReadProgress(const std::string& path)
{
    Progress progress;
    std::ifstream in(path, std::ios::binary);
    Progress read;
    if (in.read(reinterpret_cast<char*>(&read), sizeof read)) {
        progress = read;
    }
    return progress;
}

} // namespace charthost
