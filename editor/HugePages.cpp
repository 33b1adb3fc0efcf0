/*
 * Passes madvise hints about a buffer's memory, rounding the range inwards to whole pages so that
 * memory around the buffer is not affected; outside Linux both functions do nothing.
 */
#include "editor/HugePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

void PreferHugePages([[maybe_unused]] void *data, [[maybe_unused]] std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t Huge = uintptr_t(2) << 20;
    // Only the whole huge pages inside the buffer: the advice covers what the buffer owns.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + Huge - 1) & ~(Huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(Huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void ReleasePagesAfter([[maybe_unused]] void *data, [[maybe_unused]] std::size_t used,
                       [[maybe_unused]] std::size_t size)
{
#if defined(__linux__)
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages and an aligned buffer, used 5000 and size 20000 give offsets 8192 to
    // 16384: the partly used page and the partly owned last one stay.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + used + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
#endif
}
