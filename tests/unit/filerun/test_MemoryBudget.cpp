#include "filerun/MemoryBudget.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AvailableMemoryFromMeminfo, ReadsOnlyAWholeMemAvailableLineInKiB)
{
    const std::string head = "MemTotal:       16303548 kB\n"
                             "MemFree:          402316 kB\n";
    struct Case
    {
        const char *name;
        std::string meminfo;
        std::optional<uint64_t> bytes;
    };
    const Case cases[] = {
        {"among other lines", head + "MemAvailable:    9125344 kB\nBuffers:          512044 kB\n",
         uint64_t(9125344) * 1024},
        {"last line without a break", head + "MemAvailable: 7 kB", 7 * 1024},
        {"tabs around the value", "MemAvailable:\t42\tkB\t\n", 42 * 1024},
        {"missing (an old kernel)", head + "Buffers:          512044 kB\n", std::nullopt},
        {"a longer name that begins the same", "MemAvailableX:  5 kB\n", std::nullopt},
        {"a name inside another", "XMemAvailable:  5 kB\n", std::nullopt},
        {"no number", "MemAvailable:   kB\n", std::nullopt},
        {"negative", "MemAvailable:   -5 kB\n", std::nullopt},
        {"another unit", "MemAvailable:   5 MB\n", std::nullopt},
        {"no unit", "MemAvailable:   5\n", std::nullopt},
        {"junk after the unit", "MemAvailable:   5 kB x\n", std::nullopt},
        {"too large for bytes", "MemAvailable: 18014398509481984 kB\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AvailableMemoryFromMeminfo(c.meminfo), c.bytes) << c.name;
}

TEST(DefaultMemoryCap, IsAShareOfTheMachineWithAFloor)
{
    const uint64_t cap = DefaultMemoryCap();
    EXPECT_GE(cap, uint64_t(64) << 20);
    EXPECT_LE(cap, std::max(PhysicalMemory() / 2, uint64_t(64) << 20));
}

} // namespace
