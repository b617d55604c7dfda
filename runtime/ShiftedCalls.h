// Shifted host calls: a host method run at another data source and bar.
//
// Host methods act on the record's curBar and curData. A shifted call sets
// curData to `data` (and leaves it there), moves curBar `barsAgo` bars back
// for the length of the one host call, and puts curBar back afterwards, also
// when the host method throws. A position before bar 0 is served from bar 0
// and, once the host method has returned, recorded in the lookback
// bookkeeping (RecordReach): during the host call maxBarsBack and
// barsBackExceeded still hold their earlier values.
//
// `funcs` must be the run's CSystemFuncs (or an object derived from it). Any
// other object, or null, is not touched: the call returns 0 and changes
// nothing. A negative `barsAgo` moves the position after the current bar and
// is passed on as such; the host guards its own reads (the stand-in host
// throws std::out_of_range for a bar it does not hold).
//
// The result is the host method's, unchanged. Exceptions from the host
// method pass through. Threads: the caller's; the record must not be used
// elsewhere meanwhile.
//
// Everything is defined in this header, so that the calls inline into the
// formula that makes them wherever it is compiled: in a consumer's module
// built from the installed SDK as in this tree, and with no link-time
// optimisation across libraries (which 32-bit mingw cannot link). The rare
// paths (a derived host object, a read before bar 0) are inline too: as
// calls they would cost every bar the registers saved around them.
#pragma once

#include "host/SysFuncs.h"
#include "runtime/Lookback.h"

#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>

namespace formula {
namespace detail {

// The run's record behind `funcs`, with the host object in `host`; null
// (and `host` null) when `funcs` is no CSystemFuncs. The exact type is
// tested first: it is what every caller passes, the test is far cheaper than
// a dynamic_cast, and with the type known the record is read without a
// virtual call. The type_info addresses are compared before the type_infos:
// one type has one type_info object wherever the library's is used, so the
// first test decides every call, and equality (by name) remains for a type
// whose information was duplicated.
inline CKXBaseData* HostRecord(CSysFuncBase* funcs, CSystemFuncs*& host)
{
    if (funcs != nullptr &&
        (&typeid(*funcs) == &typeid(CSystemFuncs) || typeid(*funcs) == typeid(CSystemFuncs))) {
        host = static_cast<CSystemFuncs*>(funcs);
        return host->CSystemFuncs::GetBaseData();
    }
    host = funcs != nullptr ? dynamic_cast<CSystemFuncs*>(funcs) : nullptr;
    return host != nullptr ? host->GetBaseData() : nullptr;
}

// Puts curBar back when the shifted call ends, however it ends.
class RestoreCurBar
{
public:
    RestoreCurBar(CKXBaseData& base, std::int32_t saved) : base_(base), saved_(saved) {}
    RestoreCurBar(const RestoreCurBar&) = delete;
    RestoreCurBar& operator=(const RestoreCurBar&) = delete;
    ~RestoreCurBar() { base_.curBar = saved_; }

private:
    CKXBaseData& base_;
    std::int32_t saved_;
};

// The one mechanism behind every shifted call: `method` runs the host
// method on the host object with curBar and curData pointed at the position.
template <typename Result, typename Method>
inline Result AtShiftedBar(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo,
                           const Method& method)
{
    CSystemFuncs* host = nullptr;
    CKXBaseData* base = HostRecord(funcs, host);
    if (base == nullptr) {
        return Result{};
    }
    const std::int32_t saved = base->curBar;
    base->curData = data;
    // 64-bit, so that no curBar and barsAgo can overflow the difference.
    const std::int64_t position = std::int64_t{saved} - barsAgo;
    const RestoreCurBar restore(*base, saved);
    if (position >= 0) {
        constexpr std::int64_t last = std::numeric_limits<std::int32_t>::max();
        base->curBar = static_cast<std::int32_t>(position < last ? position : last);
        return method(*host);
    }
    base->curBar = 0;
    const Result result = method(*host);
    RecordReach(*base, -position);
    return result;
}

} // namespace detail

inline double Close(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo)
{
    return detail::AtShiftedBar<double>(funcs, data, barsAgo,
                                        [](CSystemFuncs& host) { return host.Close(); });
}

inline double Vol(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo)
{
    return detail::AtShiftedBar<double>(funcs, data, barsAgo,
                                        [](CSystemFuncs& host) { return host.Vol(); });
}

inline double Open(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo)
{
    return detail::AtShiftedBar<double>(funcs, data, barsAgo,
                                        [](CSystemFuncs& host) { return host.Open(); });
}

inline double High(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo)
{
    return detail::AtShiftedBar<double>(funcs, data, barsAgo,
                                        [](CSystemFuncs& host) { return host.High(); });
}

inline double Low(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo)
{
    return detail::AtShiftedBar<double>(funcs, data, barsAgo,
                                        [](CSystemFuncs& host) { return host.Low(); });
}

// The bar's time stamp as the host keeps it (CSystemFuncs::Time).
inline std::int64_t Time(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo)
{
    return detail::AtShiftedBar<std::int64_t>(funcs, data, barsAgo,
                                              [](CSystemFuncs& host) { return host.Time(); });
}

inline KXLong CurrentBar(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo)
{
    return detail::AtShiftedBar<KXLong>(funcs, data, barsAgo,
                                        [](CSystemFuncs& host) { return host.CurrentBar(); });
}

inline double PlotNumeric(CSysFuncBase* funcs, std::uint32_t data, std::int32_t barsAgo,
                          const std::string& name, double value, double value2, KXLong arg1,
                          KXLong arg2)
{
    return detail::AtShiftedBar<double>(funcs, data, barsAgo, [&](CSystemFuncs& host) {
        return host.PlotNumeric(name, value, value2, arg1, arg2);
    });
}

} // namespace formula
