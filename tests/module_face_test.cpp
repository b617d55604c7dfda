// The OBV module's face, read from the file as a host's loader sees it.
#include "host/PluginModule.h"
#include "tools/ModuleExports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#include <winternl.h>
#endif

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

TEST(ModuleFace, ExportsExactlyExecuteUndecorated)
{
    const charthost::ModuleTables tables = charthost::ReadModuleTables(OBV_MODULE_PATH);
#if defined(_WIN32)
    EXPECT_EQ(tables.format, "PE");
    // DllMain is what calls it; nothing else in the module does.
    EXPECT_THAT(tables.imports, Contains("KERNEL32.DLL!DisableThreadLibraryCalls"));
#else
    EXPECT_EQ(tables.format, "ELF");
#endif
    EXPECT_THAT(tables.exports, ElementsAre("Execute"));
}

TEST(ModuleFace, ReadsTheTablesOfAnotherModuleToo)
{
    const charthost::ModuleTables tables = charthost::ReadModuleTables(SYSFUNCS_MODULE_PATH);
    EXPECT_GT(tables.exports.size(), 5u); // the host library exports its classes
    EXPECT_THROW(charthost::ReadModuleTables(SAMPLE_BARS), std::runtime_error);
}

#if defined(_WIN32)
// The loader's entry for a loaded module; its layout is the x86-64 one that
// Windows and Wine share (Flags at 0x68, DllBase at 0x30, EntryPoint at 0x38).
struct LoaderFacts
{
    bool found = false;
    ULONG flags = 0;
    void* entryPoint = nullptr;
};

PEB* CurrentPeb()
{
#if defined(__GNUC__)
// mingw's NtCurrentTeb reads gs:[0x30] through a zero-length array, which
// GCC takes for an out-of-bounds read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
    return NtCurrentTeb()->ProcessEnvironmentBlock;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

LoaderFacts FactsFor(HMODULE module)
{
    LoaderFacts facts;
    PEB* peb = CurrentPeb();
    LIST_ENTRY* head = &peb->Ldr->InMemoryOrderModuleList;
    for (LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
        const char* entry = reinterpret_cast<const char*>(link) - 2 * sizeof(void*);
        if (*reinterpret_cast<void* const*>(entry + 0x30) == module) {
            facts.found = true;
            facts.entryPoint = *reinterpret_cast<void* const*>(entry + 0x38);
            facts.flags = *reinterpret_cast<const ULONG*>(entry + 0x68);
        }
    }
    return facts;
}

TEST(ModuleFace, LoadsAndItsEntryRanOnProcessAttach)
{
    CPluginModule module(OBV_MODULE_PATH);
    ASSERT_TRUE(module.Loaded()) << module.Error();
    const HMODULE handle = GetModuleHandleA("OBV.dll");
    ASSERT_NE(handle, nullptr);
    const LoaderFacts facts = FactsFor(handle);
    ASSERT_TRUE(facts.found);
    constexpr ULONG kProcessAttached = 0x00080000;
    // The loader called the module's entry (the run-time's start-up, which
    // calls DllMain) for the process attach, and the load did not fail
    // although DisableThreadLibraryCalls may refuse a module with static TLS.
    EXPECT_NE(facts.flags & kProcessAttached, 0u);
    EXPECT_NE(facts.entryPoint, nullptr);
    EXPECT_NE(module.Execute(), nullptr);
}
#endif

} // namespace
