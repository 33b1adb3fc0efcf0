#include "cli/CleanerJob.h"

#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t ChunkSize = std::size_t(1) << 20;

} // namespace

KeywordWriter::KeywordWriter(TextEncoding encoding, Flush flush)
    : m_encoding(encoding)
    , m_flush(std::move(flush))
    , m_chunk(ChunkSize, '\0')
{
    const std::string_view mark = ResultByteOrderMark(encoding);
    mark.copy(m_chunk.data(), mark.size());
    m_used = mark.size();
}

void KeywordWriter::slowKeyword(std::string_view keyword)
{
    // Long keywords and other encodings go a piece at a time, so a 100 MB line costs no
    // second 100 MB.
    constexpr std::size_t piece = ChunkSize / 4;
    for (std::size_t at = 0; at < keyword.size(); at += piece)
        append(keyword.substr(at, piece));
    append({}, true);
}

void KeywordWriter::append(std::string_view cp1251, bool lineBreak)
{
    if (m_chunk.size() - m_used < cp1251.size() * 3 + 4)
        flushChunk();
    m_used += EncodeCrLf(m_chunk.data() + m_used, cp1251, m_encoding, lineBreak);
}

void KeywordWriter::flushChunk()
{
    if (m_used > 0)
        m_flush(std::string_view(m_chunk.data(), m_used));
    m_used = 0;
}

void KeywordWriter::finish()
{
    flushChunk();
}

ProgressMeter::ProgressMeter(std::FILE *err)
    : m_line(err)
    , m_lastShown(NowMilliseconds())
{ }

void ProgressMeter::progress(RunPass pass, int64_t done, int64_t total)
{
    if (done != total && ++m_calls % 64 != 0)
        return;
    const int64_t now = NowMilliseconds();
    if (done != total && now - m_lastShown < 100)
        return;
    // A pass that ends on a block's report gives its last figure twice; it is shown once.
    const Shown shown {pass, done, total};
    if (shown == m_last)
        return;
    m_last = shown;
    m_lastShown = now;
    const std::string_view label = ProgressLabel(pass);
    m_line.show(std::string(label) + ' ' + std::to_string(done) + " of " + std::to_string(total));
}

void ProgressMeter::finish()
{
    m_line.finish();
}

void RunCleanerJob(const KeywordLines &lines, ProcessFlags operations, const COptions &options,
                   KeywordWriter &out, ProgressMeter *progress)
{
    WrittenKeywords kept(lines, out);
    if (progress) {
        RunCleaning(lines, operations, options, *progress, kept);
    } else {
        NoProgress none;
        RunCleaning(lines, operations, options, none, kept);
    }
    out.finish();
}
