/*
 * Reorders the list in place, then posts the progress messages from a loop that touches no
 * keyword.
 */
#include "engine/KeywordShuffle.h"

#include "engine/uCommon.h"

#include <string>

void ShufflePass(KeywordList &list, const JobContext &context)
{
    const auto count = static_cast<int32_t>(list.size());
    // Exchanging the keywords themselves applies exactly the exchanges made to an index array.
    ShuffleArray(list);
    // The order is already final here: for 250 keywords the loop just posts 100 and 200, and the
    // call after it posts 250.
    int counter = 0;
    for (int32_t j = 0; j < count; ++j) {
        if (++counter == 100) {
            counter = 0;
            context.PostProgress(j + 1, count,
                                 "Shuffle keywords: " + std::to_string(j + 1) + " of " +
                                     std::to_string(count));
        }
    }
    context.PostProgress(count, count,
                         "Shuffle keywords: " + std::to_string(count) + " of " +
                             std::to_string(count));
}
