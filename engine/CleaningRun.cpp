/*
 * Turns a run's pass and counts into names and status texts. ProgressText builds on
 * WriteProgressText, which takes its opening words from ProgressLabel, so the wording is kept in
 * one place.
 */
#include "engine/CleaningRun.h"

#include <charconv>
#include <string>
#include <string_view>

std::string_view PassName(RunPass pass)
{
    switch (pass) {
    case RunPass::Reading:
        return "TextToKeywordList";
    case RunPass::Filtering:
        return "FilterPass";
    case RunPass::Shuffling:
        return "ShufflePass";
    case RunPass::Joining:
        return "KeywordListToText";
    }
    return {};
}

std::string_view ProgressLabel(RunPass pass)
{
    switch (pass) {
    case RunPass::Filtering:
        return "Processed keywords:";
    case RunPass::Shuffling:
        return "Shuffle keywords:";
    case RunPass::Reading:
    case RunPass::Joining:
        break;
    }
    return "Preparing list:";
}

void WriteProgressText(std::string &text, RunPass pass, int64_t done, int64_t total)
{
    text.assign(ProgressLabel(pass));
    if (pass != RunPass::Filtering && pass != RunPass::Shuffling)
        return;
    // Written into the text's own room: the window posts hundreds of thousands of these.
    char figures[48];
    // The figures take at most 45 characters: a space, two 64-bit numbers of up to 20 characters,
    // and four for the middle word with its spaces. The 48 are therefore enough, and the error
    // code of to_chars needs no look.
    char *end = figures;
    *end++ = ' ';
    end = std::to_chars(end, figures + sizeof figures, done).ptr;
    for (const char c : std::string_view(" of "))
        *end++ = c;
    end = std::to_chars(end, figures + sizeof figures, total).ptr;
    text.append(figures, end);
}

std::string ProgressText(RunPass pass, int64_t done, int64_t total)
{
    std::string text;
    WriteProgressText(text, pass, done, total);
    return text;
}
