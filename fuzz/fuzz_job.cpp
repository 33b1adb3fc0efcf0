// Any bytes, any operations and limits through the whole job on the real worker and buffer:
// no crash, the run finishes, and splitting the result and joining it again gives it back;
// any keyword list joined and split again is the same list; the run that hands back kept
// lines posts the same messages and selects exactly the result text.
#include "engine/JobContext.h"
#include "engine/JobRunner.h"
#include "engine/KeywordCodec.h"
#include "engine/MessageBuffer.h"
#include "engine/ProcessJob.h"
#include "engine/uCommon.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<TUpdateMsg> runOnWorker(const std::function<void(const JobContext &)> &body,
                                    ProcessFlags operations, std::string &text,
                                    const FilterOptions &options)
{
    std::vector<TUpdateMsg> messages;
    RunJobOnWorker(body,
                   {.Operations = operations,
                    .KeywordText = &text,
                    .Options = &options,
                    .Notify = DefaultNotify},
                   [&](MessageBuffer::MessagePtr message) { messages.push_back(*message); });
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    FilterOptions options;
    const auto operations = static_cast<ProcessFlags>(data[0] & 0x3F);
    options.MinWord = static_cast<int8_t>(data[1]) / 16;
    options.MaxWord = static_cast<int8_t>(data[2]) / 16;
    options.MaxChars = static_cast<int8_t>(data[3]) / 8;
    std::string rest(reinterpret_cast<const char *>(data) + 4, size - 4);
    // Exclusion entries, separated by byte 1, come before the first byte 2; the text after it.
    const std::size_t split = rest.find('\x02');
    std::string text = rest;
    if (split != std::string::npos) {
        std::string entries = rest.substr(0, split);
        text = rest.substr(split + 1);
        std::size_t pos = 0;
        for (;;) {
            const std::size_t end = entries.find('\x01', pos);
            options.ExcludeList.push_back(entries.substr(pos, end - pos));
            if (end == std::string::npos)
                break;
            pos = end + 1;
        }
    }

    const std::string input = text;
    SeedRandom(1);
    const auto messages = runOnWorker([](const JobContext &context) { ProcessJob(context); },
                                      operations, text, options);
    if (messages.empty() || messages.back().Kind != umFinished)
        std::abort();
    for (const TUpdateMsg &m : messages)
        if (m.Kind == umProgress && (m.Position < 0 || m.Position > m.MaxValue))
            std::abort();

    // The result splits into keywords that join back into exactly the same text.
    std::string joined;
    runOnWorker(
        [&](const JobContext &context) {
            KeywordList list;
            TextToKeywordList(text, list, false, context);
            joined = KeywordListToText(list, context);
        },
        0, text, options);
    if (joined != text)
        std::abort();

    // The keywords of the input, joined and split again, are the same keywords in order.
    std::vector<std::string> before;
    std::vector<std::string> after;
    runOnWorker(
        [&](const JobContext &context) {
            KeywordList list;
            TextToKeywordList(input, list, false, context);
            before.assign(list.begin(), list.end());
            const std::string rejoined = KeywordListToText(list, context);
            KeywordList again;
            TextToKeywordList(rejoined, again, false, context);
            after.assign(again.begin(), again.end());
        },
        0, text, options);
    if (before != after)
        std::abort();

    // The window's run: the same messages; the input's lines it keeps, joined, are the text.
    std::string unchanged = input;
    std::vector<int32_t> keptLines;
    SeedRandom(1);
    const auto keptMessages = runOnWorker(
        [&](const JobContext &context) {
            JobContext selection = context;
            selection.KeptLines = &keptLines;
            ProcessJob(selection);
        },
        operations, unchanged, options);
    if (unchanged != input || keptMessages.size() != messages.size())
        std::abort();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const TUpdateMsg &a = messages[i];
        const TUpdateMsg &b = keptMessages[i];
        if (a.Kind != b.Kind || a.Position != b.Position || a.MaxValue != b.MaxValue ||
            a.Text != b.Text)
            std::abort();
    }
    std::string selected;
    for (const int32_t line : keptLines) {
        if (line < 0 || std::size_t(line) >= before.size())
            std::abort();
        selected += before[std::size_t(line)] + "\r\n";
    }
    if (selected != text)
        std::abort();
    return 0;
}
