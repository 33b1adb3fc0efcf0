#include "engine/KeywordShuffle.h"

#include "engine/uCommon.h"

#include <numeric>

namespace {

template<class Item>
void shuffleInto(const std::vector<Item> &list, std::vector<Item> &shuffled,
                 const JobContext &context)
{
    shuffled.clear();
    const auto count = static_cast<int32_t>(list.size());
    std::vector<int32_t> indexArray(list.size());
    std::iota(indexArray.begin(), indexArray.end(), 0);
    ShuffleArray(indexArray);
    shuffled.reserve(list.size());
    int counter = 0;
    for (int32_t j = 0; j < count; ++j) {
        shuffled.push_back(list[indexArray[j]]);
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

} // namespace

void ShufflePass(const KeywordList &list, KeywordList &shuffled, const JobContext &context)
{
    shuffleInto(list, shuffled, context);
}

void ShufflePass(const std::vector<int32_t> &lines, std::vector<int32_t> &shuffled,
                 const JobContext &context)
{
    shuffleInto(lines, shuffled, context);
}
