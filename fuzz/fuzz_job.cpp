// Any bytes, any operations and limits through the keyword reader and the run of both programs:
// no crash, every pass reports sane progress and ends at its total, every kept keyword is one
// of the text's, and a result read and run again without operations gives itself back.
#include "engine/CleaningRun.h"
#include "engine/uCommon.h"
#include "text/ReadLinesInPlace.h"
#include "text/Trim.h"

#include "tests/support/RunHarness.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs over text read as the window reads it; returns the reports, and the result joined with
// CR LF after every keyword in result.
std::vector<Report> runJob(ProcessFlags operations, const std::string &text,
                           const COptions &options, std::string &result)
{
    std::string bytes = text;
    bytes.resize(ReadLinesInPlace(bytes.data(), bytes.size()));
    const KeywordLines lines(TrimControls(bytes));
    const RunRecord record = RecordRun(lines, operations, options);
    result.clear();
    const std::string_view view = lines.text();
    for (const int32_t start : record.kept) {
        if (start < 0 || std::size_t(start) >= view.size() ||
            (start > 0 && view[std::size_t(start) - 1] != '\n'))
            std::abort();
        result.append(lines.keyword(start)).append("\r\n");
    }
    return record.reports;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    COptions options;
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

    SeedRandom(1);
    std::string result;
    const auto reports = runJob(operations, text, options, result);
    if (reports.empty() || reports.back().pass != RunPass::Joining ||
        reports.back().done != reports.back().total)
        std::abort();
    for (const Report &r : reports)
        if (r.done < 0 || r.done > r.total)
            std::abort();

    // The result, read again and run without operations, is the same keywords once trimmed.
    std::string again;
    runJob(0, result, options, again);
    std::string_view trimmed = TrimControls(result);
    if (!trimmed.empty() && TrimControls(again) != trimmed)
        std::abort();
    return 0;
}
