#include "document/KeywordDocument.h"

#include "text/Encoding.h"
#include "text/HugeBuffer.h"
#include "text/ReadLinesInPlace.h"
#include "text/Trim.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

namespace {

// Each letter of a case pair to its partner, every other byte to itself. Every case change
// turns a byte into itself or its partner, so this undoes and redoes it where it changed one.
const ByteTable SwapCaseTable = [] {
    ByteTable table {};
    for (std::size_t b = 0; b < 256; ++b)
        table[b] = UpperCaseTable[b] != b ? UpperCaseTable[b] : LowerCaseTable[b];
    return table;
}();

void SwapCase(char *text, const std::vector<uint64_t> &changed)
{
    for (std::size_t block = 0; block < changed.size(); ++block) {
        for (uint64_t bits = changed[block]; bits != 0; bits &= bits - 1) {
            char &byte = text[block * 64 + std::size_t(__builtin_ctzll(bits))];
            byte = char(SwapCaseTable[static_cast<unsigned char>(byte)]);
        }
    }
}

// A list this long grows by a share of its size, not by doubling.
constexpr std::size_t RoomFrom = std::size_t(1) << 20;

// The room a long list is given where it costs no copy, so that typing at its end does not
// copy it into a bigger buffer: the pages stay untouched until used, and a sixty-fourth of
// three gigabytes is still 48 MB of typing.
std::size_t GrowthRoom(std::size_t size)
{
    return size >= RoomFrom ? size / 64 : 0;
}

// A buffer of exactly size bytes plus room, advised for huge pages when long, so that filling
// it costs a few faults.
std::string FittingBuffer(std::size_t size)
{
    std::string buffer;
    buffer.reserve(size + GrowthRoom(size));
    if (size >= RoomFrom)
        AdviseHugePages(buffer.data(), buffer.capacity());
    return buffer;
}

// Gives back the unused part of a buffer far larger than its text, as a pasted text decoded
// in place or an owner that announced gigabytes and sent a few bytes leaves: what a list holds
// is then what it counts. The unused pages of a smaller slack are given back without a copy.
// Without memory for the copy the buffer stays as it is.
void FitToSize(std::string &text) noexcept
{
    const std::size_t size = text.size();
    if (text.capacity() - size > size / 8 + 64) {
        try {
            std::string fitted = FittingBuffer(size);
            fitted.append(text);
            text.swap(fitted);
        } catch (const std::bad_alloc &) { }
    } else if (size >= RoomFrom) {
        ReleasePagesAfter(text.data(), size + 1, text.capacity() + 1);
    }
}

} // namespace

KeywordDocument::KeywordDocument()
{
    m_starts.push_back(0);
}

void KeywordDocument::setListener(Listener listener)
{
    m_listener = std::move(listener);
}

std::string_view KeywordDocument::line(int64_t index) const
{
    const int64_t start = lineStart(index);
    return std::string_view(m_text).substr(std::size_t(start), std::size_t(lineEnd(index) - start));
}

int64_t KeywordDocument::lineEnd(int64_t index) const
{
    return index + 1 < lineCount() ? int64_t(m_starts[std::size_t(index + 1)]) - 1 : size();
}

int64_t KeywordDocument::lineAt(int64_t position) const
{
    const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), uint64_t(position));
    return int64_t(next - m_starts.begin()) - 1;
}

int64_t KeywordDocument::longestLine() const
{
    int64_t longest = 0;
    for (int64_t i = 0; i < lineCount(); ++i)
        longest = std::max(longest, lineEnd(i) - lineStart(i));
    return longest;
}

std::string KeywordDocument::normalize(std::string_view text)
{
    std::string lines(text);
    lines.resize(ReadLinesInPlace(lines.data(), lines.size()));
    return lines;
}

void KeywordDocument::notify(const Change &change) const
{
    if (m_listener)
        m_listener(change);
}

void KeywordDocument::setText(std::string_view text)
{
    // The old content goes before the copy is made: a long list is not held twice.
    const int64_t before = lineCount();
    m_history.clear();
    m_text = std::string();
    m_starts = std::vector<uint64_t>();
    std::string copy = FittingBuffer(text.size());
    copy.append(text);
    load(std::move(copy), before);
}

void KeywordDocument::takeText(std::string &&text)
{
    m_history.clear();
    load(std::move(text), lineCount());
}

void KeywordDocument::load(std::string &&text, int64_t before, int64_t beforeBytes)
{
    m_starts = std::vector<uint64_t>();
    m_text = std::move(text);

    // Counting the breaks first spares the index its growth by doubling, which at ten million
    // lines is a copy of 80 MB.
    const auto breaks = std::size_t(std::count(m_text.begin(), m_text.end(), '\n'));
    m_starts.reserve(
        1 + (breaks > 0 ? breaks : std::size_t(std::count(m_text.begin(), m_text.end(), '\r'))));
    // Reading shortens the text in place and the buffer keeps its capacity: the bytes a CR LF
    // text saves stay as room for typing, so the first keystroke does not copy the whole text
    // into a bigger buffer. More than that is given back.
    m_text.resize(ReadLinesInPlace(m_text.data(), m_text.size(), &m_starts));
    FitToSize(m_text);
    m_nonEmpty = 0;
    for (int64_t i = 0; i < lineCount(); ++i)
        m_nonEmpty += lineEnd(i) > lineStart(i);
    if (beforeBytes < 0)
        notify({0, before, lineCount()});
    else
        notify({0, before, lineCount(), 0, beforeBytes, size()});
}

void KeywordDocument::clear()
{
    takeText(std::string());
}

void KeywordDocument::splice(int64_t from, int64_t to, std::string_view text)
{
    const int64_t first = lineAt(from);
    const int64_t last = lineAt(to);
    for (int64_t i = first; i <= last; ++i)
        m_nonEmpty -= lineEnd(i) > lineStart(i);
    const std::size_t needed = m_text.size() - std::size_t(to - from) + text.size();
    if (needed > m_text.capacity() && needed >= RoomFrom) {
        // A string doubles its buffer, which for a list of gigabytes means as many fresh pages
        // and seconds of copying; a long list grows by its room instead, once in many edits.
        std::string bigger = FittingBuffer(needed);
        bigger.append(m_text);
        m_text.swap(bigger);
    }
    m_text.replace(std::size_t(from), std::size_t(to - from), text);
    // A long list cut to a small part gives its buffer back, as one taken in does.
    if (to - from > int64_t(text.size()) && m_text.capacity() >= RoomFrom)
        FitToSize(m_text);

    std::vector<uint64_t> fresh;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos;
         at = text.find('\n', at + 1))
        fresh.push_back(uint64_t(from) + at + 1);
    const int64_t delta = int64_t(text.size()) - (to - from);
    const auto begin = m_starts.begin() + (first + 1);
    const auto end = m_starts.begin() + (last + 1);
    for (auto it = end; it != m_starts.end(); ++it)
        *it = uint64_t(int64_t(*it) + delta);
    const std::size_t common = std::min(std::size_t(end - begin), fresh.size());
    std::copy(fresh.begin(), fresh.begin() + common, begin);
    if (fresh.size() > common)
        m_starts.insert(begin + common, fresh.begin() + common, fresh.end());
    else
        m_starts.erase(begin + common, end);

    const int64_t added = int64_t(fresh.size()) + 1;
    for (int64_t i = first; i < first + added; ++i)
        m_nonEmpty += lineEnd(i) > lineStart(i);
    notify({first, last - first + 1, added, from, to - from, int64_t(text.size())});
}

int64_t KeywordDocument::replace(int64_t from, int64_t to, std::string_view text, bool typing)
{
    from = std::clamp<int64_t>(from, 0, size());
    to = std::clamp<int64_t>(to, from, size());
    std::string lines = normalize(text);
    if (from == to && lines.empty())
        return to;
    const auto added = int64_t(lines.size());
    const auto removed = std::size_t(to - from);
    const bool large = removed >= LargeEdit && 2 * removed >= m_text.size();
    if (large && from == 0 && to == size()) {
        // All of a long list replaced: the old list goes into the history as it is, as a
        // paste does, rather than copied into an edit step beside the new text.
        replaceAll(std::move(lines), to);
        return added;
    }
    dropRedo();
    Step *previous = m_history.newest();
    if (typing && from == to && previous && previous->typing && previous->removed.empty() &&
        previous->position + int64_t(previous->inserted.size()) == from &&
        lines.find('\n') == std::string::npos) {
        previous->inserted += lines;
        splice(from, to, lines);
    } else {
        const bool joinable = typing && from == to && lines.find('\n') == std::string::npos;
        Step step {from, m_text.substr(std::size_t(from), removed), {}, joinable, large};
        splice(from, to, lines);
        step.inserted = std::move(lines);
        // Pushed after the splice, so that the budget is measured against the list as it is now.
        m_history.push(std::move(step), m_text);
    }
    return from + added;
}

void KeywordDocument::replaceText(std::string &&text)
{
    replaceAll(std::move(text), -1);
}

void KeywordDocument::replaceAll(std::string &&text, int64_t beforeBytes)
{
    // The old list goes into the history as it is.
    const int64_t before = lineCount();
    std::string previous = std::move(m_text);
    try {
        load(std::move(text), before, beforeBytes);
    } catch (...) {
        // Out of memory for the new list: the old one stays, with its history.
        m_text = std::move(previous);
        reindex();
        throw;
    }
    recordWhole(std::move(previous));
}

void KeywordDocument::changeCase(CaseChange kind)
{
    // The list changes where it lies, and the step keeps only which bytes changed and the
    // blanks cut at the ends: a new buffer for a long list would cost more in fresh pages
    // than the change itself, and the history would hold the whole list once more.
    const std::string_view part = trimmedText();
    const auto from = std::size_t(part.data() - m_text.data());
    const std::size_t to = from + part.size();
    Step step;
    step.caseChange = true;
    step.removed = m_text.substr(0, from);
    step.inserted = m_text.substr(to);
    ChangeCaseRange(m_text.data() + from, part.size(), kind, &step.changed);
    const int64_t before = lineCount();
    cutEnds(int64_t(from), int64_t(to));
    m_history.push(std::move(step), m_text);
    notify({0, before, lineCount()});
}

void KeywordDocument::cutEnds(int64_t from, int64_t to)
{
    if (from == 0 && to == size())
        return;
    if (from == to) {
        m_text.clear();
        m_starts.resize(1);
        m_nonEmpty = 0;
        return;
    }
    // The first and the last line kept hold a byte above 0x20 before and after the cut; the
    // lines after the cut at the start move up by the bytes it took.
    const int64_t first = lineAt(from);
    const int64_t last = lineAt(to);
    for (int64_t i = 0; i < first; ++i)
        m_nonEmpty -= lineEnd(i) > lineStart(i);
    for (int64_t i = last + 1; i < lineCount(); ++i)
        m_nonEmpty -= lineEnd(i) > lineStart(i);
    m_starts.resize(std::size_t(last + 1));
    m_starts.erase(m_starts.begin(), m_starts.begin() + first);
    for (uint64_t &start : m_starts)
        start = start > uint64_t(from) ? start - uint64_t(from) : 0;
    m_text.resize(std::size_t(to));
    m_text.erase(0, std::size_t(from));
}

void KeywordDocument::restoreEnds(const std::string &before, const std::string &after)
{
    if (!before.empty() || m_text.empty()) {
        m_text.insert(0, before);
        m_text.append(after);
        reindex();
        return;
    }
    // Blanks only after the list, as a list that ends in a line break has: its lines go back
    // behind the index, which kept its room, and the lines before stay as they are.
    const std::size_t size = m_text.size();
    m_text.append(after);
    uint64_t start = m_starts.back();
    for (std::size_t at = m_text.find('\n', size); at != std::string::npos;
         at = m_text.find('\n', at + 1)) {
        m_nonEmpty += at > start && start >= size;
        start = at + 1;
        m_starts.push_back(start);
    }
    m_nonEmpty += m_text.size() > start && start >= size;
}

void KeywordDocument::exchangeCase(Step &step, bool undo)
{
    const int64_t before = lineCount();
    if (undo) {
        SwapCase(m_text.data(), step.changed);
        restoreEnds(step.removed, step.inserted);
    } else {
        const auto from = int64_t(step.removed.size());
        SwapCase(m_text.data() + from, step.changed);
        cutEnds(from, size() - int64_t(step.inserted.size()));
    }
    notify({0, before, lineCount()});
}

void KeywordDocument::recordWhole(std::string &&previous)
{
    dropRedo();
    Step step;
    step.removed = std::move(previous);
    FitToSize(step.removed);
    step.whole = true;
    m_history.push(std::move(step), m_text);
}

void KeywordDocument::dropRedo()
{
    m_history.dropRedo();
}

void KeywordDocument::exchangeWhole(Step &step)
{
    const int64_t before = lineCount();
    std::swap(m_text, step.removed);
    reindex();
    notify({0, before, lineCount()});
}

void KeywordDocument::reindex()
{
    m_starts = std::vector<uint64_t>();
    m_starts.reserve(1 + std::size_t(std::count(m_text.begin(), m_text.end(), '\n')));
    m_starts.push_back(0);
    m_nonEmpty = 0;
    uint64_t start = 0;
    for (std::size_t at = m_text.find('\n'); at != std::string::npos;
         at = m_text.find('\n', at + 1)) {
        m_nonEmpty += at > start;
        start = at + 1;
        m_starts.push_back(start);
    }
    m_nonEmpty += m_text.size() > start;
}

int64_t KeywordDocument::undo()
{
    if (!canUndo())
        return -1;
    Step &step = m_history.undo();
    if (step.whole) {
        exchangeWhole(step);
        return 0;
    }
    if (step.caseChange) {
        exchangeCase(step, true);
        return 0;
    }
    splice(step.position, step.position + int64_t(step.inserted.size()), step.removed);
    return step.position + int64_t(step.removed.size());
}

int64_t KeywordDocument::redo()
{
    if (!canRedo())
        return -1;
    Step &step = m_history.redo();
    if (step.whole) {
        exchangeWhole(step);
        return 0;
    }
    if (step.caseChange) {
        exchangeCase(step, false);
        return 0;
    }
    splice(step.position, step.position + int64_t(step.removed.size()), step.inserted);
    return step.position + int64_t(step.inserted.size());
}

std::string KeywordDocument::exportTrimmed(int64_t from, int64_t to) const
{
    from = std::clamp<int64_t>(from, 0, size());
    to = std::clamp<int64_t>(to, from, size());
    // A line break is itself a byte up to 0x20, so the joined text trims as the export does.
    const std::string_view part =
        TrimControls(std::string_view(m_text).substr(std::size_t(from), std::size_t(to - from)));
    from = part.data() - m_text.data();
    to = from + int64_t(part.size());
    const int64_t breaks = from < to ? lineAt(to) - lineAt(from) : 0;
    std::string bytes;
    bytes.resize(part.size() + std::size_t(breaks));
    EncodeCrLf(bytes.data(), part, TextEncoding::Cp1251);
    return bytes;
}

std::string_view KeywordDocument::trimmedText() const
{
    // A line break is itself a byte up to 0x20, so the joined text trims as the export does.
    return TrimControls(m_text);
}

bool KeywordDocument::keepKeywords(const std::vector<int32_t> &starts)
{
    const std::string_view lines = trimmedText();
    const auto keywordEnd = [&](std::size_t start) {
        const std::size_t end = lines.find('\n', start);
        return end == std::string_view::npos ? lines.size() : end;
    };
    std::size_t total = 0;
    for (const int32_t start : starts) {
        const auto at = std::size_t(start);
        if (start < 0 || at >= lines.size() || (at > 0 && lines[at - 1] != '\n'))
            return false;
        total += keywordEnd(at) - at + 1;
    }
    // The new line index is written along with the text; nothing is searched again.
    std::string text = FittingBuffer(total);
    std::vector<uint64_t> index;
    index.reserve(starts.size() + 1);
    index.push_back(0);
    int64_t nonEmpty = 0;
    for (const int32_t start : starts) {
        const auto at = std::size_t(start);
        const std::size_t length = keywordEnd(at) - at;
        text.append(lines.substr(at, length));
        text += '\n';
        index.push_back(text.size());
        nonEmpty += length > 0;
    }
    const int64_t before = lineCount();
    std::string previous = std::exchange(m_text, std::move(text));
    m_starts = std::move(index);
    m_nonEmpty = nonEmpty;
    recordWhole(std::move(previous));
    notify({0, before, lineCount()});
    return true;
}

int64_t KeywordDocument::keywordCount() const
{
    // The lines between the first and the last one with a byte above 0x20 that are not empty;
    // usually only a few lines at either end are looked at.
    const auto kept = [this](int64_t index) {
        const std::string_view bytes = line(index);
        return std::any_of(bytes.begin(), bytes.end(),
                           [](char byte) { return !IsSpaceOrControl(byte); });
    };
    int64_t first = 0;
    int64_t outside = 0;
    const int64_t lines = lineCount();
    while (first < lines && !kept(first)) {
        outside += lineEnd(first) > lineStart(first);
        ++first;
    }
    if (first == lines)
        return 0;
    int64_t last = lines - 1;
    while (!kept(last)) {
        outside += lineEnd(last) > lineStart(last);
        --last;
    }
    return m_nonEmpty - outside;
}
