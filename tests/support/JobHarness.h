#pragma once

#include "engine/JobContext.h"
#include "engine/JobRunner.h"
#include "engine/MessageBuffer.h"
#include "engine/ProcessJob.h"
#include "text/LineReader.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// What a body run on the real worker and buffer posted, in order.
struct Collected
{
    std::vector<TUpdateMsg> messages;
    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const TUpdateMsg &m : messages)
            result.push_back(m.Text);
        return result;
    }
};

// A keyword text as a run reads it: its lines joined by '\n' by the keyword reader, kept here
// so that the run's keywords can view it.
struct RunText
{
    explicit RunText(std::string_view text)
        : bytes(text)
    {
        bytes.resize(ReadLinesInPlace(bytes.data(), bytes.size()));
        lines = KeywordLines(bytes);
    }
    RunText(const RunText &) = delete;
    RunText &operator=(const RunText &) = delete;

    // The kept keywords joined with CR LF after each, as the window shows a run's result.
    std::string join(const KeywordList &kept) const
    {
        std::string text;
        for (const int32_t start : kept)
            text.append(lines.keyword(start)).append("\r\n");
        return text;
    }

    std::string bytes;
    KeywordLines lines;
};

// Keywords laid out as a run reads them, each followed by '\n', with the list of their starts.
struct KeywordText
{
    explicit KeywordText(const std::vector<std::string> &keywords)
    {
        for (const std::string &keyword : keywords) {
            starts.push_back(int32_t(bytes.size()));
            bytes += keyword + '\n';
        }
        lines = KeywordLines(bytes);
    }
    KeywordText(const KeywordText &) = delete;
    KeywordText &operator=(const KeywordText &) = delete;

    std::vector<std::string> strings(const KeywordList &list) const
    {
        std::vector<std::string> result;
        for (const int32_t start : list)
            result.emplace_back(lines.keyword(start));
        return result;
    }

    std::string bytes;
    KeywordLines lines;
    KeywordList starts;
};

// Runs body on a WorkerThread with a fresh buffer, reading every message on this thread
// until the worker has ended. The run reads keywordText; when it finishes, keywordText is
// replaced by its result joined with CR LF after every keyword.
inline Collected RunOnWorker(const std::function<void(const JobContext &)> &body,
                             ProcessFlags operations = 0, std::string *keywordText = nullptr,
                             const COptions &options = {}, NotifyFunction notify = {})
{
    Collected collected;
    const RunText text(keywordText ? *keywordText : std::string());
    KeywordList kept;
    bool finished = false;
    RunJobOnWorker(body,
                   {.Operations = operations,
                    .Lines = &text.lines,
                    .KeptLines = &kept,
                    .Options = &options,
                    .Notify = notify},
                   [&](MessageBuffer::MessagePtr message) {
                       finished = finished || message->Kind == umFinished;
                       collected.messages.push_back(*message);
                   });
    if (finished && keywordText)
        *keywordText = text.join(kept);
    return collected;
}

// A TUpdateMsg for comparisons.
inline TUpdateMsg Msg(int32_t kind, int32_t position = 0, int32_t maxValue = 0,
                      std::string text = {})
{
    return TUpdateMsg {kind, position, maxValue, std::move(text)};
}

inline bool operator==(const TUpdateMsg &a, const TUpdateMsg &b)
{
    return a.Kind == b.Kind && a.Position == b.Position && a.MaxValue == b.MaxValue &&
        a.Text == b.Text;
}

inline std::ostream &operator<<(std::ostream &out, const TUpdateMsg &m)
{
    return out << "{" << m.Kind << ", " << m.Position << ", " << m.MaxValue << ", \"" << m.Text
               << "\"}";
}
