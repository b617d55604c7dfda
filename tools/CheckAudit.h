// Watching a plug-in's Execute calls on one record, host call by host call,
// against the rules of the host contract. The audit sees every call as it
// enters the host, so a call that throws is audited as far as it got.
#pragma once

#include "host/KXBaseData.h"
#include "host/PluginModule.h"
#include "tools/CheckResult.h"
#include "tools/ProgressBoard.h"

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace charthost {

// The exception the audit makes the host throw when a schedule asks for one.
class InjectedHostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Row ids the audit reports under.
inline constexpr const char* kRowRuns = "runs";
inline constexpr const char* kRowLookAhead = "look-ahead";
inline constexpr const char* kRowCheckouts = "checkouts";
inline constexpr const char* kRowFinal = "final-at-checkout";
inline constexpr const char* kRowLookback = "lookback";
inline constexpr const char* kRowHostErrors = "host-exceptions";
inline constexpr const char* kRowRepaints = "repaints";

class RecordAudit
{
public:
    // Audits calls on `base`, reporting into `result` under `schedule`'s
    // name; `board` (may be null) is told of every host call. Installs the
    // record's onEntry hook; the record must outlive the audit and not move.
    RecordAudit(const std::string& schedule, CKXBaseData& base, ScheduleResult& result,
                ProgressBoard* board);
    RecordAudit(const RecordAudit&) = delete;
    RecordAudit& operator=(const RecordAudit&) = delete;

    // Makes the host throw InjectedHostError at the first host call made while
    // bar `bar` is computed, once.
    void InjectAt(std::int32_t bar) { injectAt_ = bar; }

    // Sets curBar to `from`, calls Execute and audits it. Returns false when
    // Execute left by an exception; one that the audit did not inject is
    // reported under "runs".
    bool Execute(CPluginModule::ExecuteFunction execute, std::int32_t from);

    // The plots the record holds now, with the bars that were repainted.
    RecordPlots Plots(const std::string& label) const;

private:
    struct Snapshot
    {
        bool plot;
        std::size_t index; // the column's slot, or the plot's index
        std::int32_t bar;
        double value;
    };

    void OnEntry(const CKXTraceEntry& call);
    void Checkout(std::int32_t bar);
    void Lookback(std::int32_t maxBarsBack, std::int32_t exceeded, const std::string& where);
    void FlushLookAhead();
    void CompareSnapshots();
    std::string Prefix() const;
    void Breach(const char* row, const std::string& detail);

    std::string schedule_;
    CKXBaseData& base_;
    ScheduleResult& result_;
    ProgressBoard* board_;

    std::int32_t seenMaxBarsBack_;
    std::int32_t seenExceeded_;
    std::set<std::pair<std::string, std::int32_t>> repainted_; // over the record's life

    // The call being audited.
    std::int32_t from_ = 0;
    std::int32_t count_ = 0;
    std::int32_t expected_ = 0; // the bar being computed: one after the last checkout
    std::vector<std::int32_t> checkedOut_;
    std::vector<Snapshot> snapshots_;
    std::set<std::pair<std::string, std::int32_t>> repaintedNow_;
    // Reads of a later bar, held until the next checkout says whether the
    // plug-in read ahead or only skipped a checkout.
    std::vector<std::string> aheadPending_;
    std::int32_t aheadPendingBar_ = 0;
    std::string lastCallBreach_; // the rule the latest host call broke, if it broke one
    std::int32_t injectAt_ = -1;
    bool injected_ = false;
    bool afterInjection_ = false;
};

// Values a double's bits exactly: NaNs with different payloads differ, as do
// -0 and +0.
bool SameBits(double a, double b);

// "12.5", shortest round-trip, for messages.
std::string Number(double value);

} // namespace charthost
