#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// The keywords of one run, read where they lie: a text whose lines are joined by '\n' alone, as
// ReadLinesInPlace leaves them (the document's own buffer in the window, the input buffer in
// the cleaner). A final '\n' adds no keyword. A keyword is named by the offset of its first
// byte, so the text is never copied; that offset is a 32-bit number, so a run refuses a text of
// 2 GiB or more.
class KeywordLines
{
public:
    KeywordLines() = default;
    // Counts the keywords.
    explicit KeywordLines(std::string_view text);

    std::string_view text() const { return m_text; }
    // The number of keywords.
    std::size_t count() const { return m_count; }
    // The length of the text as the window exports it, each '\n' written as CR LF.
    std::size_t exportedSize() const { return m_text.size() + m_breaks; }

    // The keyword that begins at start.
    std::string_view keyword(int32_t start) const
    {
        const char *p = m_text.data() + start;
        const std::size_t left = m_text.size() - static_cast<std::size_t>(start);
        const void *end = std::memchr(p, '\n', left);
        return {p, end ? static_cast<std::size_t>(static_cast<const char *>(end) - p) : left};
    }

private:
    std::string_view m_text;
    std::size_t m_count = 0;
    std::size_t m_breaks = 0;
};

// A run's list of keywords: where each begins in the run's KeywordLines, in list order.
using KeywordList = std::vector<int32_t>;
