#pragma once

#include <QString>

#include <optional>
#include <string>

class QWidget;

// Reads a file on a thread of its own, so that a FIFO without a writer or a slow pipe never
// freezes the window: the busy pointer shows at once and, when the reading takes longer than a
// moment, a dialog over parent tells how much has arrived and offers Cancel. Returns the bytes,
// or nothing when the user cancelled. A file that cannot be read, and a folder, device or
// socket (refused before any byte is read), throw std::runtime_error naming the file and why.
std::optional<std::string> ReadFileInBackground(QWidget *parent, const QString &fileName);

// Writes the text to the file, replacing it only once all of it is written; throws
// std::runtime_error naming the file and why it could not be written.
void SaveTextToFile(const QString &fileName, const std::string &text);

// Writes text to a file as SaveTextToFile does, on a thread of its own with the same
// pointer and dialog. A FIFO is written as its reader takes the bytes, after waiting for one,
// and Cancel ends the wait or the writing; a file on a disk is always finished, after the
// rewrites a killed copy of the program left unfinished in its folder are put back (a warning
// lists them). Returns false
// when the user cancelled. Throws std::runtime_error naming the file and why.
bool WriteFileInBackground(QWidget *parent, const QString &fileName, const std::string &text);
