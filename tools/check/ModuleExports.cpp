#include "tools/check/ModuleExports.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace charthost {
namespace {

class Bytes
{
public:
    Bytes(std::string data, std::string path) : data_(std::move(data)), path_(std::move(path)) {}

    template <typename T> T At(std::uint64_t offset) const
    {
        if (offset > data_.size() || data_.size() - offset < sizeof(T)) {
            Fail("truncated");
        }
        T value;
        std::memcpy(&value, data_.data() + offset, sizeof(T));
        return value;
    }

    std::string String(std::uint64_t offset) const
    {
        if (offset >= data_.size()) {
            Fail("string outside the file");
        }
        const char* start = data_.data() + offset;
        return std::string(start, strnlen(start, data_.size() - offset));
    }

    std::size_t Size() const { return data_.size(); }

    [[noreturn]] void Fail(const std::string& why) const
    {
        throw std::runtime_error(path_ + ": cannot read the module's tables: " + why);
    }

private:
    std::string data_;
    std::string path_;
};

std::string MachineName(std::uint32_t machine, bool elf)
{
    if (elf ? machine == 62 : machine == 0x8664) {
        return "x86-64";
    }
    if (elf ? machine == 3 : machine == 0x14C) {
        return "x86";
    }
    if (elf ? machine == 183 : machine == 0xAA64) {
        return "arm64";
    }
    char text[32];
    std::snprintf(text, sizeof text, "machine 0x%X", static_cast<unsigned>(machine));
    return text;
}

ModuleTables ReadElf(const Bytes& file)
{
    ModuleTables tables;
    tables.format = "ELF";
    tables.machine = MachineName(file.At<std::uint16_t>(0x12), true);
    tables.bits = file.At<std::uint8_t>(4) == 2 ? 64 : 32;
    if (tables.bits != 64) {
        return tables; // a module for another host: its width is all that matters
    }
    const auto sectionOffset = file.At<std::uint64_t>(0x28);
    const auto sectionSize = file.At<std::uint16_t>(0x3A);
    const auto sectionCount = file.At<std::uint16_t>(0x3C);
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t header = sectionOffset + std::uint64_t{i} * sectionSize;
        const auto type = file.At<std::uint32_t>(header + 4);
        if (type == 6) { // SHT_DYNAMIC: the DT_NEEDED entries
            const auto offset = file.At<std::uint64_t>(header + 0x18);
            const auto size = file.At<std::uint64_t>(header + 0x20);
            const auto link = file.At<std::uint32_t>(header + 0x28);
            const std::uint64_t strings =
                file.At<std::uint64_t>(sectionOffset + std::uint64_t{link} * sectionSize + 0x18);
            for (std::uint64_t at = offset; at + 16 <= offset + size; at += 16) {
                const auto tag = file.At<std::int64_t>(at);
                if (tag == 0) {
                    break;
                }
                if (tag == 1) {
                    tables.libraries.push_back(
                        file.String(strings + file.At<std::uint64_t>(at + 8)));
                }
            }
            continue;
        }
        if (type != 11) { // SHT_DYNSYM
            continue;
        }
        const auto offset = file.At<std::uint64_t>(header + 0x18);
        const auto size = file.At<std::uint64_t>(header + 0x20);
        const auto link = file.At<std::uint32_t>(header + 0x28);
        const auto entrySize = file.At<std::uint64_t>(header + 0x38);
        const std::uint64_t strings =
            file.At<std::uint64_t>(sectionOffset + std::uint64_t{link} * sectionSize + 0x18);
        if (entrySize < 24) {
            file.Fail("bad symbol entry size");
        }
        for (std::uint64_t at = offset + entrySize; at + entrySize <= offset + size;
             at += entrySize) {
            const auto name = file.At<std::uint32_t>(at);
            const auto info = file.At<std::uint8_t>(at + 4);
            const auto other = file.At<std::uint8_t>(at + 5);
            const auto section = file.At<std::uint16_t>(at + 6);
            const int binding = info >> 4;
            const int visibility = other & 3;
            if (section != 0 && (binding == 1 || binding == 2) &&
                (visibility == 0 || visibility == 3)) {
                tables.exports.push_back(file.String(strings + name));
            }
        }
    }
    return tables;
}

// File offset of a PE relative virtual address.
std::uint64_t PeOffset(const Bytes& file, std::uint64_t sections, std::uint16_t count,
                       std::uint32_t rva)
{
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint64_t header = sections + std::uint64_t{i} * 40;
        const auto virtualSize = file.At<std::uint32_t>(header + 8);
        const auto address = file.At<std::uint32_t>(header + 12);
        const auto rawSize = file.At<std::uint32_t>(header + 16);
        const auto raw = file.At<std::uint32_t>(header + 20);
        if (rva >= address && rva < address + std::max(virtualSize, rawSize)) {
            return std::uint64_t{raw} + (rva - address);
        }
    }
    file.Fail("address outside every section");
}

ModuleTables ReadPe(const Bytes& file)
{
    const auto pe = file.At<std::uint32_t>(0x3C);
    if (file.At<std::uint32_t>(pe) != 0x00004550) { // "PE\0\0"
        file.Fail("no PE signature");
    }
    const auto sectionCount = file.At<std::uint16_t>(pe + 6);
    const auto optionalSize = file.At<std::uint16_t>(pe + 20);
    const std::uint64_t optional = pe + 24;
    const auto magic = file.At<std::uint16_t>(optional);
    const bool plus = magic == 0x20B;
    const std::uint64_t directories = optional + (plus ? 112 : 96);
    const std::uint64_t sections = optional + optionalSize;
    ModuleTables tables;
    tables.format = "PE";
    tables.machine = MachineName(file.At<std::uint16_t>(pe + 4), false);
    tables.bits = plus ? 64 : 32;

    const auto exportRva = file.At<std::uint32_t>(directories);
    if (exportRva != 0) {
        const std::uint64_t dir = PeOffset(file, sections, sectionCount, exportRva);
        const auto names = file.At<std::uint32_t>(dir + 24);
        const auto nameTable = file.At<std::uint32_t>(dir + 32);
        for (std::uint32_t i = 0; i < names; ++i) {
            const auto nameRva = file.At<std::uint32_t>(
                PeOffset(file, sections, sectionCount, nameTable) + std::uint64_t{i} * 4);
            tables.exports.push_back(file.String(PeOffset(file, sections, sectionCount, nameRva)));
        }
    }
    const auto importRva = file.At<std::uint32_t>(directories + 8);
    if (importRva != 0) {
        for (std::uint64_t desc = PeOffset(file, sections, sectionCount, importRva);; desc += 20) {
            const auto lookup = file.At<std::uint32_t>(desc);
            const auto nameRva = file.At<std::uint32_t>(desc + 12);
            const auto thunks = file.At<std::uint32_t>(desc + 16);
            if (nameRva == 0) {
                break;
            }
            std::string dll = file.String(PeOffset(file, sections, sectionCount, nameRva));
            std::transform(dll.begin(), dll.end(), dll.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            tables.libraries.push_back(dll);
            const std::uint32_t table = lookup != 0 ? lookup : thunks;
            const std::uint64_t entrySize = plus ? 8 : 4;
            for (std::uint64_t at = PeOffset(file, sections, sectionCount, table);;
                 at += entrySize) {
                const std::uint64_t entry =
                    plus ? file.At<std::uint64_t>(at) : file.At<std::uint32_t>(at);
                if (entry == 0) {
                    break;
                }
                const std::uint64_t byOrdinal = plus ? 1ull << 63 : 1ull << 31;
                if ((entry & byOrdinal) == 0) {
                    const auto hint = PeOffset(file, sections, sectionCount,
                                               static_cast<std::uint32_t>(entry & 0x7FFFFFFF));
                    tables.imports.push_back(dll + "!" + file.String(hint + 2));
                }
            }
        }
    }
    return tables;
}

} // namespace

const char* HostMachine()
{
#if defined(__x86_64__) || defined(_M_X64)
    return "x86-64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#else
    return "unknown";
#endif
}

ModuleTables ReadModuleTables(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(path + ": cannot open the module");
    }
    const Bytes file(std::string(std::istreambuf_iterator<char>(in), {}), path);
    ModuleTables tables;
    if (file.Size() >= 4 && file.At<std::uint32_t>(0) == 0x464C457F) { // "\x7F" "ELF"
        tables = ReadElf(file);
    } else if (file.Size() >= 2 && file.At<std::uint16_t>(0) == 0x5A4D) { // "MZ"
        tables = ReadPe(file);
    } else {
        file.Fail("neither an ELF nor a PE file");
    }
    std::sort(tables.exports.begin(), tables.exports.end());
    return tables;
}

} // namespace charthost
