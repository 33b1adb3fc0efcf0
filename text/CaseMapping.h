#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The one case change of the program: the size bytes of Windows-1251 text at text changed in
// place. Upper and Lower map every byte by UpperCaseTable or LowerCaseTable. Title lowers every
// byte and raises the first of each word; a word begins at the range's start, whatever comes
// before it, and after each ' ' and '\n' in it. A block of 64 bytes with no byte of 0x80..0xBF
// but ё and Ё, as nearly every block of a keyword list, changes sixteen bytes at a time.
//
// changed, when given, receives one bit for each byte, set where the byte changed: bit i of
// element k stands for byte 64k + i. It is what undo needs to take the change back (every case
// change turns a byte into itself or its case partner), made as the bytes are changed.
void ChangeCaseRange(char *text, std::size_t size, CaseChange kind,
                     std::vector<uint64_t> *changed = nullptr);
void UpperCaseRange(char *text, std::size_t size, std::vector<uint64_t> *changed = nullptr);
void LowerCaseRange(char *text, std::size_t size, std::vector<uint64_t> *changed = nullptr);
void TitleCaseRange(char *text, std::size_t size, std::vector<uint64_t> *changed = nullptr);

// The same for a whole string.
void UpperCaseInPlace(std::string &text);
void LowerCaseInPlace(std::string &text);
void TitleCaseInPlace(std::string &text);
