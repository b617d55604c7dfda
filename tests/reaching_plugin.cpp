// An OBV module that reaches outside the record, as plug-ins sometimes do:
// it reads a line from the file that OBV_TAG_FILE names and then draws a
// series tag from a generator seeded by the clock. For check's imports row,
// which must name each of these imports; with the variable unset (as in the
// tests) it plots exactly what OBV plots.
#include "plugin/ComputeBar.h"
#include "runtime/BarLoop.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#if defined(_WIN32)
#define REACHING_EXPORT __declspec(dllexport)
#else
#define REACHING_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// A name prefix for the series: empty unless the tag file says to make one.
std::string Prefix()
{
    const char* file = std::getenv("OBV_TAG_FILE");
    std::FILE* in = file != nullptr ? std::fopen(file, "r") : nullptr;
    if (in == nullptr) {
        return {};
    }
    char line[16] = {};
    const bool tagged = std::fgets(line, sizeof line, in) != nullptr;
    std::fclose(in);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return tagged ? "/" + std::to_string(std::rand()) : std::string();
}

} // namespace

extern "C" REACHING_EXPORT void Execute(CKXBaseData* base)
{
    const std::string prefix = Prefix();
    formula::RunBarLoop(base, [&prefix](CSysFuncBase* funcs) { obv::ComputeBar(funcs, prefix); });
}
