/*
 * Manages large anonymous mappings and advises the kernel about their pages. A buffer grows by
 * mapping a new aligned block, copying the content and unmapping the old one, so pointers from
 * data() do not survive growth. Only the bytes counted by setSize are carried over, so the size
 * must be set before a reserve that has to keep them.
 */
#include "text/HugeBuffer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t HugePageSize = std::size_t(2) << 20;

std::size_t roundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

} // namespace

void AdviseHugePages(void *data, std::size_t size)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Rounded inwards, so that the advice covers no memory outside the range; a range without a
    // whole huge page gets none.
    const std::uintptr_t first = roundUp(begin, HugePageSize);
    const std::uintptr_t last = (begin + size) / HugePageSize * HugePageSize;
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

void ReleasePagesAfter(void *data, std::size_t used, std::size_t size)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Rounded up to spare the page holding the last used byte. With 4096-byte pages and an aligned
    // buffer, used 5000 and size 20000 release bytes 8192 to 16384.
    const std::uintptr_t first = roundUp(begin + used, page);
    const std::uintptr_t last = (begin + size) / page * page;
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
}

HugeBuffer::HugeBuffer(std::size_t capacity)
{
    reserve(capacity);
}

HugeBuffer::~HugeBuffer()
{
    release();
}

HugeBuffer::HugeBuffer(HugeBuffer &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
{ }

HugeBuffer &HugeBuffer::operator=(HugeBuffer &&other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void HugeBuffer::reserve(std::size_t capacity)
{
    if (capacity <= m_capacity)
        return;
    // This bound also keeps the rounding and the spare page below from overflowing.
    if (capacity > (std::size_t(1) << 46))
        throw std::bad_alloc();
    // Mapped with one huge page to spare, so that the buffer can start on a huge-page boundary.
    const std::size_t length = roundUp(capacity, HugePageSize);
    void *mapped = ::mmap(nullptr, length + HugePageSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto raw = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = roundUp(raw, HugePageSize);
    // The spare is trimmed on both sides. A mapping at 3 MiB for a length of 2 MiB is aligned to 4
    // MiB, losing 1 MiB before it and 1 MiB after.
    if (aligned > raw)
        ::munmap(mapped, aligned - raw);
    if (const std::size_t tail = raw + length + HugePageSize - (aligned + length))
        ::munmap(reinterpret_cast<void *>(aligned + length), tail);
    char *data = reinterpret_cast<char *>(aligned);
    ::madvise(data, length, MADV_HUGEPAGE);
    if (m_size > 0)
        std::memcpy(data, m_data, m_size);
    // Must follow the copy, as it unmaps the old block; it leaves m_size alone, so the content
    // keeps its length.
    release();
    m_data = data;
    // The rounded length, not the requested one, because release unmaps exactly m_capacity bytes.
    m_capacity = length;
}

void HugeBuffer::release()
{
    if (m_data)
        ::munmap(m_data, m_capacity);
    m_data = nullptr;
    m_capacity = 0;
}
