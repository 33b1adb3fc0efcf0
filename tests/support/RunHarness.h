#pragma once

#include "engine/CleaningRun.h"
#include "engine/KeywordLines.h"
#include "text/ReadLinesInPlace.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// One progress report of a run, with the status text the window shows for it.
struct Report
{
    RunPass pass;
    int64_t done;
    int64_t total;
    std::string text;
    bool operator==(const Report &) const = default;
};

// What a run reported and kept, gathered on the calling thread.
struct RunRecord : RunProgress, KeptKeywords
{
    void passStarting(RunPass pass) override
    {
        if (onPass)
            onPass(pass);
    }
    void progress(RunPass pass, int64_t done, int64_t total) override
    {
        reports.push_back({pass, done, total, ProgressText(pass, done, total)});
    }
    void keyword(int32_t start, std::size_t) override { kept.push_back(start); }
    void keywords(std::span<const int32_t> starts) override
    {
        kept.insert(kept.end(), starts.begin(), starts.end());
    }

    // The reports of one pass, in order.
    std::vector<Report> of(RunPass pass) const
    {
        std::vector<Report> result;
        for (const Report &report : reports)
            if (report.pass == pass)
                result.push_back(report);
        return result;
    }
    std::vector<std::string> texts(RunPass pass) const
    {
        std::vector<std::string> result;
        for (const Report &report : of(pass))
            result.push_back(report.text);
        return result;
    }

    std::function<void(RunPass)> onPass;
    std::vector<Report> reports;
    KeywordList kept;
};

// Runs the core over lines on this thread and records what it reported and kept.
inline RunRecord RecordRun(const KeywordLines &lines, ProcessFlags operations,
                           const COptions &options = {})
{
    RunRecord record;
    RunCleaning(lines, operations, options, record, record);
    return record;
}
