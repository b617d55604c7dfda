/*
 * Posts a child's progress into a mapped record and lets the parent create and read that record as
 * an ordinary file. The parent fills the file first, the child maps it by its inherited name, and
 * each schedule then runs from BeginSchedule through pairs of EnterExecute and LeaveExecute to
 * Reported.
 */
#include "tools/check/ProgressBoard.h"

#include "tools/check/ChildFiles.h"

#include <cstring>

namespace charthost {

ProgressBoard::ProgressBoard(const std::string& name)
{
    // Any other name leaves progress_ null, which turns every post into a no-op.
    if (!IsInheritedName(name)) {
        return;
    }
    view_ = SharedView(NativeFile(InheritedNative(name)), sizeof(Progress));
    progress_ = static_cast<volatile Progress*>(view_.Address());
}

ProgressBoard::~ProgressBoard() = default;

void ProgressBoard::BeginSchedule(std::int32_t unit)
{
    if (progress_ != nullptr) {
        progress_->steps = 0;
        progress_->bar = -1;
        progress_->executeFrom = -1;
        progress_->method = -1;
        progress_->inExecute = 0;
        progress_->hostThrew = 0;
        progress_->unit = unit;
        // Raised after the other fields are reset; reported is left alone, since both counts run
        // over the child's whole life.
        progress_->begun = progress_->begun + 1;
    }
}

void ProgressBoard::EnterExecute(std::int32_t from)
{
    if (progress_ != nullptr) {
        progress_->executeFrom = from;
        progress_->bar = from;
        // Clears the method of the previous Execute, so that a crash before the first host call is
        // not laid to an old one.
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
        // The step count moves last, once bar and method describe the new call.
        progress_->steps = progress_->steps + 1;
    }
}

void ProgressBoard::HostThrows()
{
    if (progress_ != nullptr) {
        progress_->hostThrew = 1;
    }
}

void ProgressBoard::Reported()
{
    if (progress_ != nullptr) {
        progress_->reported = progress_->reported + 1;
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
    // A partial record is dropped whole, so defaults are never mixed with bytes read.
    if (bytes.size() == sizeof progress) {
        std::memcpy(&progress, bytes.data(), sizeof progress);
    }
    return progress;
}

} // namespace charthost
