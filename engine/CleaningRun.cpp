#include "engine/CleaningRun.h"

#include <string>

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

std::string ProgressText(RunPass pass, int64_t done, int64_t total)
{
    std::string text(ProgressLabel(pass));
    if (pass == RunPass::Filtering || pass == RunPass::Shuffling)
        text += ' ' + std::to_string(done) + " of " + std::to_string(total);
    return text;
}
