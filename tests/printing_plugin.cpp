// An OBV module that prints, as plug-ins under development do: to standard
// output through printf and std::cout and to standard error, as it loads,
// on every Execute call and as it unloads. What it prints must never reach
// chart-host's outputs; it plots exactly what OBV plots.
#include "plugin/ComputeBar.h"
#include "runtime/BarLoop.h"

#include <cstdio>
#include <iostream>

#if defined(_WIN32)
#define PRINTING_EXPORT __declspec(dllexport)
#else
#define PRINTING_EXPORT __attribute__((visibility("default")))
#endif

namespace {

struct Chatter
{
    Chatter() { std::printf("printing plug-in: loaded\n"); }
    ~Chatter()
    {
        std::printf("printing plug-in: unloaded\n");
        std::fflush(stdout);
    }
} chatter;

} // namespace

extern "C" PRINTING_EXPORT void Execute(CKXBaseData* base)
{
    std::printf("printing plug-in: Execute from bar %d\n", static_cast<int>(base->curBar));
    std::cout << "printing plug-in: through std::cout" << std::endl;
    std::fprintf(stderr, "printing plug-in: to standard error\n");
    formula::RunBarLoop(base, [](CSysFuncBase* funcs) { obv::ComputeBar(funcs, ""); });
}
