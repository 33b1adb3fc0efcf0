#pragma once

#include "engine/CleaningRun.h"
#include "engine/KeywordLines.h"
#include "filerun/EncodingPolicy.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Collects the result keyword by keyword, each followed by CR LF, in the output's encoding
// (byte-order mark first), and hands it on in chunks of about a megabyte: the result is
// streamed, never held whole.
class KeywordWriter
{
public:
    using Flush = std::function<void(std::string_view bytes)>;

    KeywordWriter(TextEncoding encoding, Flush flush);
    KeywordWriter(const KeywordWriter &) = delete;
    KeywordWriter &operator=(const KeywordWriter &) = delete;

    void keyword(std::string_view keyword)
    {
        ++m_keywords;
        // Encoded, a byte takes at most three; the line break two more (four in UTF-16).
        if (keyword.size() * 3 + 4 <= m_chunk.size() - m_used) {
            m_used += EncodeLineCrLf(m_chunk.data() + m_used, keyword, m_encoding);
            return;
        }
        slowKeyword(keyword);
    }
    // Hands on what is left; call once after the last keyword.
    void finish();
    // The keywords written so far.
    uint64_t keywords() const { return m_keywords; }

private:
    void slowKeyword(std::string_view keyword);
    void append(std::string_view cp1251, bool lineBreak = false);
    void flushChunk();

    TextEncoding m_encoding;
    Flush m_flush;
    std::string m_chunk;
    std::size_t m_used = 0;
    uint64_t m_keywords = 0;
};

// A run's kept keywords written to out as the run hands them over.
class WrittenKeywords final : public KeptKeywords
{
public:
    WrittenKeywords(const KeywordLines &lines, KeywordWriter &out)
        : m_lines(lines)
        , m_out(out)
    { }

    void keyword(int32_t start, std::size_t size) override
    {
        m_out.keyword({m_lines.text().data() + start, size});
    }
    void keywords(std::span<const int32_t> starts) override
    {
        // In random order every keyword is a trip to memory; they are started well ahead.
        constexpr std::size_t Ahead = 16;
        const char *const begin = m_lines.text().data();
        for (std::size_t j = 0; j < starts.size(); ++j) {
            if (j + Ahead < starts.size())
                __builtin_prefetch(begin + starts[j + Ahead]);
            m_out.keyword(m_lines.keyword(starts[j]));
        }
    }

private:
    const KeywordLines &m_lines;
    KeywordWriter &m_out;
};
