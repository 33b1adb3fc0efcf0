#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The one reader of keyword text, for the window and the cleaner alike. Turns a text, in place,
// into its lines joined by '\n': CR LF, LF CR, a lone CR, a lone LF and FF each end one line,
// and a NUL becomes '?'. A line break never grows, so the result fits where the text was;
// returns its length. starts, when given, is filled with the offset of every line's start in
// the result, the first line's 0 included.
std::size_t ReadLinesInPlace(char *data, std::size_t size, std::vector<uint64_t> *starts = nullptr);

// The first CR, LF, FF or NUL byte at or after p, or end: where the reader stops.
const char *NextBreakOrNul(const char *p, const char *end);
