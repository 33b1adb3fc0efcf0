#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <string>
#include <string_view>

class QWidget;

// Encodes editor text as Windows-1251 bytes: a character outside the code page (a surrogate
// pair counting as one) becomes '?'; replaced, when given, receives their number.
std::string EncodeEditorText(QStringView text, std::size_t *replaced = nullptr);
// Decodes Windows-1251 bytes for the widgets; every byte has its character.
QString DecodeEditorText(std::string_view bytes);
// The same into text, which keeps its room: a painter's run reused for every row.
void DecodeEditorText(std::string_view bytes, QString &text);
// Tells the user that this many characters of a text they gave were replaced by "?"; source
// names the text ("the pasted text", "the file ...").
void WarnLostCharacters(QWidget *parent, std::size_t replaced,
                        const QString &source = QStringLiteral("the pasted text"));
