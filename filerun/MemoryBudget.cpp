#include "filerun/MemoryBudget.h"

#include "files/PosixFile.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr uint64_t MinimumCap = uint64_t(64) << 20;

std::string_view trimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A number a cgroup file holds ("max", or a v1 limit near 2^63, is no limit).
std::optional<uint64_t> cgroupNumber(const std::optional<std::string> &text)
{
    if (!text)
        return std::nullopt;
    std::string_view value = trimBlanks(*text);
    while (!value.empty() && value.back() == '\n')
        value.remove_suffix(1);
    uint64_t number = 0;
    const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || stop != value.data() + value.size() || number >= uint64_t(1) << 60)
        return std::nullopt;
    return number;
}

// The least of limit less usage over folder and its parents up to root.
std::optional<uint64_t> leastLeft(std::string folder, const std::string &root,
                                  const char *limitFile, const char *usageFile,
                                  const TextFileReader &read)
{
    std::optional<uint64_t> least;
    for (;;) {
        if (const std::optional<uint64_t> limit = cgroupNumber(read(folder + '/' + limitFile))) {
            const uint64_t used = cgroupNumber(read(folder + '/' + usageFile)).value_or(0);
            const uint64_t left = *limit > used ? *limit - used : 0;
            least = std::min(least.value_or(left), left);
        }
        if (folder.size() <= root.size())
            return least;
        folder.erase(std::max(folder.rfind('/'), root.size()));
    }
}

// The bytes a "Name:   value kB" line of /proc/self/status gives.
std::optional<uint64_t> statusKiB(std::string_view status, std::string_view name)
{
    while (!status.empty()) {
        const auto end = status.find('\n');
        const std::string_view line = status.substr(0, end);
        status.remove_prefix(end == std::string_view::npos ? status.size() : end + 1);
        if (line.substr(0, line.find(':')) != name)
            continue;
        const std::string_view value = trimBlanks(line.substr(name.size() + 1));
        uint64_t kib = 0;
        if (std::from_chars(value.data(), value.data() + value.size(), kib).ec != std::errc())
            return std::nullopt;
        return kib * 1024;
    }
    return std::nullopt;
}

// What the address-space and data limits leave this process, beyond what it uses already.
std::optional<uint64_t> rlimitLeft()
{
    std::string status;
    const bool haveStatus = !ReadFileBytes("/proc/self/status", status);
    std::optional<uint64_t> least;
    for (const auto &[resource, field] :
         {std::pair {RLIMIT_AS, "VmSize"}, std::pair {RLIMIT_DATA, "VmData"}}) {
        struct rlimit limit
        {
        };
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            continue;
        const uint64_t used = haveStatus ? statusKiB(status, field).value_or(0) : 0;
        const uint64_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
        least = std::min(least.value_or(left), left);
    }
    return least;
}

} // namespace

std::optional<uint64_t> CgroupMemoryLeft(std::string_view procCgroup, const TextFileReader &read)
{
    // Each line is "id:controllers:path"; v2's is "0::path", v1's memory line names "memory".
    std::optional<uint64_t> least;
    const auto take = [&least](std::optional<uint64_t> left) {
        if (left)
            least = std::min(least.value_or(*left), *left);
    };
    while (!procCgroup.empty()) {
        const auto end = procCgroup.find('\n');
        const std::string_view line = procCgroup.substr(0, end);
        procCgroup.remove_prefix(end == std::string_view::npos ? procCgroup.size() : end + 1);
        const auto first = line.find(':');
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string path(line.substr(second + 1));
        if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos)
            continue;
        if (path == "/")
            path.clear();
        if (line.substr(0, first) == "0" && controllers.empty()) {
            const std::string root = "/sys/fs/cgroup";
            take(leastLeft(root + path, root, "memory.max", "memory.current", read));
            continue;
        }
        bool memory = false;
        for (std::string_view rest = controllers; !rest.empty();) {
            const auto comma = rest.find(',');
            memory = memory || rest.substr(0, comma) == "memory";
            rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        }
        if (memory) {
            const std::string root = "/sys/fs/cgroup/memory";
            take(leastLeft(root + path, root, "memory.limit_in_bytes", "memory.usage_in_bytes",
                           read));
        }
    }
    return least;
}

std::optional<uint64_t> AvailableMemoryFromMeminfo(std::string_view meminfo)
{
    // Each line is "Name:   value kB"; the name is matched whole, so that a field whose name
    // merely begins the same way is never taken for it.
    while (!meminfo.empty()) {
        const auto end = meminfo.find('\n');
        const std::string_view line = meminfo.substr(0, end);
        meminfo.remove_prefix(end == std::string_view::npos ? meminfo.size() : end + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || line.substr(0, colon) != "MemAvailable")
            continue;
        const std::string_view value = trimBlanks(line.substr(colon + 1));
        uint64_t kib = 0;
        const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), kib);
        if (error != std::errc() || stop == value.data())
            return std::nullopt;
        if (trimBlanks(value.substr(std::size_t(stop - value.data()))) != "kB")
            return std::nullopt;
        if (kib > std::numeric_limits<uint64_t>::max() / 1024)
            return std::nullopt;
        return kib * 1024;
    }
    return std::nullopt;
}

uint64_t PhysicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

uint64_t DefaultMemoryCap()
{
    // What is available counts the page cache that can be dropped, so it is the memory the
    // cleaner can take without pushing others into swap. Half of it: the rest stays for the
    // other programs and for the page cache that the temporary files and the result go
    // through. The floor keeps small lists in memory on a machine that is short of it anyway.
    // A cgroup's limit or a ulimit is a wall the process hits long before the machine runs
    // short: the kernel kills it, or an allocation fails.
    std::string meminfo;
    std::optional<uint64_t> available;
    if (!ReadFileBytes("/proc/meminfo", meminfo))
        available = AvailableMemoryFromMeminfo(meminfo);
    uint64_t usable = available.value_or(PhysicalMemory());
    std::string cgroups;
    if (!ReadFileBytes("/proc/self/cgroup", cgroups)) {
        const std::optional<uint64_t> left =
            CgroupMemoryLeft(cgroups, [](const std::string &path) -> std::optional<std::string> {
                std::string text;
                if (ReadFileBytes(path, text))
                    return std::nullopt;
                return text;
            });
        usable = std::min(usable, left.value_or(usable));
    }
    usable = std::min(usable, rlimitLeft().value_or(usable));
    return std::max(usable / 2, MinimumCap);
}
