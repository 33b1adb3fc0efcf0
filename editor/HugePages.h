#pragma once

#include <cstddef>

// Asks the kernel to back the untouched pages of a large buffer, about to be filled, with huge
// pages: filling hundreds of megabytes of fresh memory otherwise costs one page fault per
// 4 KiB, which takes longer than the copy itself. Only advice: nothing happens where the
// system does not support it, and the buffer stays ordinary memory.
void PreferHugePages(void *data, std::size_t size);

// Gives the system back the whole pages of a buffer past its first used bytes, which are kept:
// a text converted in place to a shorter one would otherwise go on holding the memory of its
// longer form. The buffer keeps its size; those pages read as zeros when touched again.
void ReleasePagesAfter(void *data, std::size_t used, std::size_t size);
