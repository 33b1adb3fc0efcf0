#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// How much memory the cleaner may hold when --memory does not say: half of what the machine
// has available, at least 64 MiB.
uint64_t DefaultMemoryCap();

// The machine's physical memory in bytes (what "--memory 50%" is a share of); 0 when the
// system does not tell.
uint64_t PhysicalMemory();

// The bytes of the MemAvailable line in the text of /proc/meminfo; nothing when the line is
// missing (kernels before 3.14) or not a number of kB.
std::optional<uint64_t> AvailableMemoryFromMeminfo(std::string_view meminfo);
