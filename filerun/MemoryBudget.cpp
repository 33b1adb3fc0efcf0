#include "filerun/MemoryBudget.h"

#include "files/PosixFile.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include <unistd.h>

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

} // namespace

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
    std::string meminfo;
    std::optional<uint64_t> available;
    if (!ReadFileBytes("/proc/meminfo", meminfo))
        available = AvailableMemoryFromMeminfo(meminfo);
    return std::max(available.value_or(PhysicalMemory()) / 2, MinimumCap);
}
