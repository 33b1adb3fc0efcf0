#pragma once

#include <cstddef>

// Asks the kernel to back the 2 MiB-aligned pages inside [data, data + size) with huge pages.
// A page fault costs about as much for 2 MiB as for 4 KiB, so a buffer of hundreds of
// megabytes is faulted in with a few hundred faults instead of tens of thousands (in a virtual
// machine they cost more than filling the memory). Only advice: without transparent huge pages
// the memory works the same, with small pages. Meant for large buffers about to be filled.
void AdviseHugePages(void *data, std::size_t size);

// Gives the system back the whole pages of a buffer past its first used bytes, which are kept:
// a text converted in place to a shorter one would otherwise go on holding the memory of its
// longer form. The buffer keeps its size; those pages read as zeros when touched again.
void ReleasePagesAfter(void *data, std::size_t used, std::size_t size);

// A large zero-filled byte buffer of anonymous memory advised for huge pages. Holds size()
// bytes of content within capacity(); growing keeps the content.
class HugeBuffer
{
public:
    HugeBuffer() = default;
    // Throws std::bad_alloc when the memory cannot be mapped.
    explicit HugeBuffer(std::size_t capacity);
    ~HugeBuffer();
    HugeBuffer(HugeBuffer &&other) noexcept;
    HugeBuffer &operator=(HugeBuffer &&other) noexcept;
    HugeBuffer(const HugeBuffer &) = delete;
    HugeBuffer &operator=(const HugeBuffer &) = delete;

    char *data() { return m_data; }
    const char *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    // Sets the content's length; size must not exceed capacity().
    void setSize(std::size_t size) { m_size = size; }
    // Makes room for at least capacity bytes, keeping the content; throws std::bad_alloc.
    void reserve(std::size_t capacity);

private:
    void release();

    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
