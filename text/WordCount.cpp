/*
 * Counts words in one pass by adding one where each word starts, so repeated delimiters add
 * nothing.
 */
#include "text/WordCount.h"

#include <array>

int32_t CountWords(std::string_view text, std::string_view delimiters)
{
    std::array<bool, 256> isDelimiter {};
    // The cast keeps bytes above 127 from becoming negative indexes.
    for (char c : delimiters)
        isDelimiter[static_cast<unsigned char>(c)] = true;
    int32_t count = 0;
    bool insideWord = false;
    for (char c : text) {
        if (isDelimiter[static_cast<unsigned char>(c)]) {
            insideWord = false;
        } else if (!insideWord) {
            insideWord = true;
            ++count;
        }
    }
    return count;
}
