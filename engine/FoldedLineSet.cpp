/*
 * Sizes the probe table and derives its index bits and mask.
 */
#include "engine/FoldedLineSet.h"

FoldedLineSet::FoldedLineSet(std::string_view text, std::size_t keywords)
    : m_text(text)
    , m_offsetBits(std::bit_width(text.size()))
{
    // At least a quarter stays empty, so probing ends: 3000 keywords get 4096 slots.
    const std::size_t slots = std::max<std::size_t>(1024, std::bit_ceil(keywords + keywords / 3));
    m_slots = HugeBuffer(slots * sizeof(uint32_t));
    m_bits = std::countr_zero(slots);
    m_mask = slots - 1;
}
