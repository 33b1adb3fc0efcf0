#include "filerun/MemoryBudget.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // Anything but a whole, well-formed line has to give nullopt, never zero or a guess. The "too
    // large" case sits on the edge: 18014398509481984 is 2^54, and times 1024 that is 2^64, one
    // more than uint64_t holds, so an unchecked product would wrap to 0.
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
    // The floor of 64 MiB wins over the half share on a machine with less than 128 MiB, hence the
    // max in the upper bound.
    EXPECT_GE(cap, uint64_t(64) << 20);
    EXPECT_LE(cap, std::max(PhysicalMemory() / 2, uint64_t(64) << 20));
}

TEST(CgroupMemoryLeft, TakesTheLeastLimitLessUsageOverTheHierarchy)
{
    using Files = std::map<std::string, std::string>;
    const std::string v2 = "/sys/fs/cgroup";
    const std::string v1 = "/sys/fs/cgroup/memory";
    struct Case
    {
        const char *name;
        std::string cgroup;
        Files files;
        std::optional<uint64_t> left;
    };
    // Each level from the own cgroup up to the root can bind, and the least remainder counts: with
    // "max" on /a/b and 5000 - 4000 on /a, 1000 is left. Usage above the limit gives 0, as 100 -
    // 150 would wrap when unsigned. The root case has no usage file, and its whole limit of 77
    // counts as left.
    const Case cases[] = {
        {"v2, own limit",
         "0::/app\n",
         {{v2 + "/app/memory.max", "268435456\n"}, {v2 + "/app/memory.current", "1000\n"}},
         268435456 - 1000},
        {"v2, a parent's limit is tighter",
         "0::/a/b\n",
         {{v2 + "/a/b/memory.max", "max\n"},
          {v2 + "/a/memory.max", "5000\n"},
          {v2 + "/a/memory.current", "4000\n"}},
         1000},
        {"v2, over its limit",
         "0::/a\n",
         {{v2 + "/a/memory.max", "100\n"}, {v2 + "/a/memory.current", "150\n"}},
         0},
        {"v2, no limit anywhere",
         "0::/a/b\n",
         {{v2 + "/a/b/memory.max", "max\n"}, {v2 + "/a/memory.max", "max\n"}},
         std::nullopt},
        {"v1, the memory controller among others",
         "4:cpu,memory:/job\n3:pids:/job\n",
         {{v1 + "/job/memory.limit_in_bytes", "1048576\n"},
          {v1 + "/job/memory.usage_in_bytes", "48576\n"}},
         1000000},
        {"v1, unlimited",
         "4:memory:/job\n",
         {{v1 + "/job/memory.limit_in_bytes", "9223372036854771712\n"}},
         std::nullopt},
        {"the root cgroup", "0::/\n", {{v2 + "/memory.max", "77\n"}}, 77},
        {"a path that climbs out", "0::/../../etc\n", {{"/etc/memory.max", "1\n"}}, std::nullopt},
        {"junk in the file", "0::/a\n", {{v2 + "/a/memory.max", "12x\n"}}, std::nullopt},
        {"no lines", "", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        // A path not in the map reads as a file that can't be opened.
        const auto read = [&c](const std::string &path) -> std::optional<std::string> {
            const auto found = c.files.find(path);
            if (found == c.files.end())
                return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(CgroupMemoryLeft(c.cgroup, read), c.left) << c.name;
    }
}

TEST(DefaultMemoryCap, StaysWithinTheAddressSpaceLimit)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than any such limit";
#endif
    // In a child, so that the limit binds no other test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit, so it never returns into the test runner it was copied from. Code
    // 2 means the limit couldn't be set, 1 that the cap exceeds 512 MiB, half of the 1 GiB
    // allowed.
    if (child == 0) {
        const rlimit limit {uint64_t(1) << 30, uint64_t(1) << 30};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(2);
        ::_exit(DefaultMemoryCap() <= uint64_t(512) << 20 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child wasn't ended by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
