/*
 * Splits a text into its lines and joins lines into a text; splitting first turns every break into
 * '\n' in a copy.
 */
#include "text/EntryList.h"

#include "text/ReadLinesInPlace.h"

#include <algorithm>

std::vector<std::string> SplitEntries(std::string_view text)
{
    std::string lines(text);
    lines.resize(ReadLinesInPlace(lines.data(), lines.size()));
    std::vector<std::string> entries;
    for (std::size_t pos = 0; pos < lines.size();) {
        // Without a final '\n' the last entry ends with the text; "a\n\nb" gives "a", "" and "b".
        const std::size_t end = std::min(lines.find('\n', pos), lines.size());
        entries.emplace_back(lines, pos, end - pos);
        pos = end + 1;
    }
    return entries;
}

std::string JoinEntries(const std::vector<std::string> &entries)
{
    std::string text;
    for (const std::string &entry : entries)
        text.append(entry).append("\r\n");
    return text;
}
