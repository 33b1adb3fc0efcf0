/*
 * Turns a text of keywords into a list of 32-bit start offsets, and later hands that list over as
 * the result. Both steps post progress, but only the reading step calls CheckTerminate, once
 * before it starts and then at each progress callback.
 */
#include "engine/KeywordCodec.h"

#include "engine/KeywordReader.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

const char *const PreparingListText = "Preparing list:";

int32_t checkedCount(std::size_t size)
{
    // Positions and maxima travel as 32-bit numbers.
    if (size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("The keyword text is too large (2 GiB or more)");
    return static_cast<int32_t>(size);
}

} // namespace

void TextToKeywordList(const KeywordLines &lines, KeywordList &list, bool removeDuplicates,
                       const JobContext &context)
{
    list.clear();
    // The exported size is never below the text's own size, so passing this check also keeps each
    // start offset within int32_t.
    const int32_t total = checkedCount(lines.exportedSize());
    list.reserve(lines.count());
    std::size_t reported = 0;
    context.CheckTerminate();
    ReadKeywords(
        lines, removeDuplicates,
        [&](std::size_t start, std::size_t) { list.push_back(static_cast<int32_t>(start)); },
        [&](std::size_t done) {
            // With callbacks at 60, 130 and 200 bytes only 130 is posted, since 200 is just 70
            // past it.
            if (done - reported >= 100) {
                reported = done;
                context.PostProgress(static_cast<int32_t>(done), total, PreparingListText);
            }
            context.CheckTerminate();
        });
    context.PostProgress(total, total, PreparingListText);
}

void KeywordListToText(KeywordList &list, KeywordList &result, const JobContext &context)
{
    const int32_t count = checkedCount(list.size());
    int counter = 0;
    for (int32_t i = 0; i < count; ++i) {
        // For 250 keywords this posts 100 and 200, and the call after the loop posts 250.
        if (++counter == 100) {
            counter = 0;
            context.PostProgress(i + 1, count, PreparingListText);
        }
    }
    context.PostProgress(count, count, PreparingListText);
    result = std::move(list);
}
