#pragma once

#include "cli/TextEncoding.h"
#include "engine/JobContext.h"
#include "engine/KeywordLines.h"

#include <cstdint>
#include <cstdio>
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
        // Encoded, a byte takes at most three; the line break two more (four in UTF-16).
        if (keyword.size() * 3 + 4 <= m_chunk.size() - m_used) {
            m_used += EncodeLineCrLf(m_chunk.data() + m_used, keyword, m_encoding);
            return;
        }
        slowKeyword(keyword);
    }
    // Hands on what is left; call once after the last keyword.
    void finish();

private:
    void slowKeyword(std::string_view keyword);
    void append(std::string_view cp1251, bool lineBreak = false);
    void flushChunk();

    TextEncoding m_encoding;
    Flush m_flush;
    std::string m_chunk;
    std::size_t m_used = 0;
};

// Shows how far the job has come on standard error, at most ten times a second (and always
// the last figure): rewritten in place on a terminal, one line each otherwise.
class ProgressMeter
{
public:
    explicit ProgressMeter(std::FILE *err);
    // what is the pass's label, such as "Processed keywords:".
    void report(const char *what, int64_t done, int64_t total);
    // Ends the line on a terminal.
    void finish();

private:
    std::FILE *m_err;
    bool m_terminal;
    bool m_dirty = false;
    int64_t m_lastShown = -1; // steady-clock milliseconds
};

// Cleans the keywords of lines (Windows-1251 text read by ReadLinesInPlace and trimmed) as the
// window's job does, with the same reading, rules, duplicate table and random order after
// --shuffle, in one go: keywords are found and compared where they lie, only their starts are
// kept (and only for shuffling), and the result is streamed to out. progress may be null.
// Throws std::length_error for a text of 2 GiB or more, std::bad_alloc without memory.
void RunCleanerJob(const KeywordLines &lines, ProcessFlags operations, const COptions &options,
                   KeywordWriter &out, ProgressMeter *progress);
