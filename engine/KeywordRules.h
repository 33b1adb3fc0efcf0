#pragma once

#include "engine/ExclusionMatcher.h"
#include "engine/KeywordLines.h"
#include "engine/Operations.h"
#include "settings/uOptions.h"

#include <cstdint>
#include <string>
#include <string_view>

// The tests that the operations enable, set up once for a run and applied keyword by keyword:
// the run judges each keyword with it as the keyword is read. A word here is
// a piece between single spaces, empty pieces included (two spaces in a row make an empty word;
// a last empty piece is not one): not what CountWords counts, which skips runs of delimiters.
class KeywordRules
{
public:
    KeywordRules(ProcessFlags operations, const COptions &options);
    // True when any test is on.
    bool active() const { return m_countTest || m_lengthTest || !m_entries.empty(); }
    // True when keyword passes every enabled test.
    bool keeps(std::string_view keyword) const;

private:
    bool m_countTest;
    bool m_lengthTest;
    int32_t m_minWord;
    int32_t m_maxWord;
    int32_t m_maxChars;
    ExclusionMatcher m_entries;
};
