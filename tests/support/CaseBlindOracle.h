#pragma once

#include "text/CaseMapping.h"

#include <string>
#include <string_view>
#include <vector>

// The duplicate rule written out plainly, for checking the hashed table against: two keywords
// are the same when they are of one length and fold to the same bytes.
inline bool EqualIgnoringCase(std::string_view x, std::string_view y)
{
    if (x.size() != y.size())
        return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (FoldCaseTable[static_cast<unsigned char>(x[i])] !=
            FoldCaseTable[static_cast<unsigned char>(y[i])])
            return false;
    return true;
}

// The keywords with every later case-blind repeat left out, each compared with every kept one.
inline std::vector<std::string> PairwiseUnique(const std::vector<std::string> &keywords)
{
    std::vector<std::string> kept;
    for (const std::string &keyword : keywords) {
        bool repeated = false;
        for (const std::string &earlier : kept)
            if (EqualIgnoringCase(keyword, earlier)) {
                repeated = true;
                break;
            }
        if (!repeated)
            kept.push_back(keyword);
    }
    return kept;
}
