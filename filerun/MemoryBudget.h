#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// How much memory the cleaner may hold when --memory does not say: half of what this process
// may take (the least of the machine's available memory, what its cgroups leave it and its
// address-space and data limits), at least 64 MiB.
uint64_t DefaultMemoryCap();

// Reads a file's text; nothing when it cannot be read.
using TextFileReader = std::function<std::optional<std::string>(const std::string &path)>;

// What the memory cgroups of a process leave it, from the text of its /proc/PID/cgroup: the
// least, over its cgroup and each parent, of the limit less the usage (v2: memory.max and
// memory.current; v1: memory.limit_in_bytes and memory.usage_in_bytes under the memory
// controller's hierarchy); nothing when no level sets a limit or none can be read.
std::optional<uint64_t> CgroupMemoryLeft(std::string_view procCgroup, const TextFileReader &read);

// The machine's physical memory in bytes (what "--memory 50%" is a share of); 0 when the
// system does not tell.
uint64_t PhysicalMemory();

// The bytes of the MemAvailable line in the text of /proc/meminfo; nothing when the line is
// missing (kernels before 3.14) or not a number of kB.
std::optional<uint64_t> AvailableMemoryFromMeminfo(std::string_view meminfo);
