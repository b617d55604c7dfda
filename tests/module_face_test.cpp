// The OBV module's face, read from the file as a host's loader sees it.
#include "host/PluginModule.h"
#include "tools/check/ModuleExports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#include <winternl.h>
#endif

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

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
    EXPECT_EQ(tables.machine, charthost::HostMachine());
}

TEST(ModuleFace, ReadsTheTablesOfAnotherModuleToo)
{
    const charthost::ModuleTables tables = charthost::ReadModuleTables(SYSFUNCS_MODULE_PATH);
    EXPECT_GT(tables.exports.size(), 5u); // the host library exports its classes
    EXPECT_THROW(charthost::ReadModuleTables(SAMPLE_BARS), std::runtime_error);
}

#if defined(_WIN32)
// The loader's entry for a loaded module, as Windows and Wine lay it out, in
// pointer-sized words: DllBase at word 6, EntryPoint at 7, Flags at 13
// (0x30, 0x38 and 0x68 on x86-64; 0x18, 0x1C and 0x34 on x86).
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
        constexpr std::size_t word = sizeof(void*);
        if (*reinterpret_cast<void* const*>(entry + 6 * word) == module) {
            facts.found = true;
            facts.entryPoint = *reinterpret_cast<void* const*>(entry + 7 * word);
            facts.flags = *reinterpret_cast<const ULONG*>(entry + 13 * word);
        }
    }
    return facts;
}

// A file's version resource, or none.
std::vector<char> VersionInfo(const char* path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    std::vector<char> data(size);
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, data.data())) {
        return {};
    }
    return data;
}

// A string of a file's version resource, or "" when it has none.
std::string VersionString(const char* path, const char* name)
{
    std::vector<char> data = VersionInfo(path);
    void* value = nullptr;
    UINT length = 0;
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (data.empty() || !VerQueryValueA(data.data(), key.c_str(), &value, &length) || length == 0) {
        return {};
    }
    return std::string(static_cast<const char*>(value), length - 1);
}

// The file type of a file's version resource (VFT_DLL, VFT_APP), or 0.
DWORD VersionFileType(const char* path)
{
    std::vector<char> data = VersionInfo(path);
    void* value = nullptr;
    UINT length = 0;
    if (data.empty() || !VerQueryValueA(data.data(), "\\", &value, &length) ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return 0;
    }
    return static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileType;
}

TEST(ModuleFace, TheDllsAndChartHostSayProductVersionAndArchitecture)
{
    const std::string architecture = sizeof(void*) == 4 ? "x86" : "x86-64";
    const struct
    {
        const char* path;
        DWORD type;
    } files[] = {
        {OBV_MODULE_PATH, VFT_DLL}, {SYSFUNCS_MODULE_PATH, VFT_DLL}, {CHART_HOST_PATH, VFT_APP}};
    for (const auto& file : files) {
        const char* path = file.path;
        EXPECT_EQ(VersionString(path, "ProductName"), "OBV") << path;
        EXPECT_EQ(VersionString(path, "ProductVersion"), "1.0.0") << path;
        EXPECT_EQ(VersionString(path, "Comments"), "Architecture: " + architecture) << path;
        EXPECT_THAT(VersionString(path, "FileDescription"), HasSubstr("(" + architecture + ")"));
        EXPECT_EQ(VersionFileType(path), file.type) << path;
    }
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
