#pragma once

#include <array>
#include <string>
#include <string_view>

// A change of letter case applied to a whole keyword list.
enum class CaseChange {
    Upper,
    Lower,
    // Each word's first byte upper case, the others lower; words end at spaces and line breaks.
    Title,
};

// A 256-entry table that maps one Windows-1251 byte to another.
using ByteTable = std::array<unsigned char, 256>;

// Upper-case pairs of Windows-1251; every other byte maps to itself.
extern const ByteTable UpperCaseTable;
// The inverse of UpperCaseTable on its case pairs; every other byte maps to itself.
extern const ByteTable LowerCaseTable;
// Each byte's Unicode lower-case mapping, back in Windows-1251: the folding under which
// two keywords that differ only in letter case are duplicates.
extern const ByteTable FoldCaseTable;

// Replaces every byte by its UpperCaseTable entry.
void UpperCaseInPlace(std::string &text);
// Replaces every byte by its LowerCaseTable entry.
void LowerCaseInPlace(std::string &text);
// Lowers the text, then raises the first byte of every run of non-delimiter bytes.
void TitleCaseInPlace(std::string &text, std::string_view delimiters);
