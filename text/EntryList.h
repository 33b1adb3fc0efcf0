#pragma once

#include <string>
#include <string_view>
#include <vector>

// The exclusion list as one text and back, the same for the options dialog and the cleaner's
// --exclude-list file.

// The lines of a text, read by the keyword reader's rules (ReadLinesInPlace); a final line
// break adds no line, so an empty text gives no entry.
std::vector<std::string> SplitEntries(std::string_view text);

// The entries as one text, each followed by CR LF: SplitEntries gives them back unless an
// entry holds a line break itself.
std::string JoinEntries(const std::vector<std::string> &entries);
