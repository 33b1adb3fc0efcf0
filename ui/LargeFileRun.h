#pragma once

#include "engine/Operations.h"
#include "filerun/FileToFileRun.h"
#include "settings/uOptions.h"
#include "text/Encoding.h"

#include <QString>

#include <cstdint>
#include <string_view>

class QWidget;

// How the window reads a file it cannot hold: the encoding its first bytes show, as the
// window's loading would find it, given to the run as the cleaner's --encoding would be (a
// UTF-16 file is left to its byte-order mark).
struct LargeFileEncoding
{
    TextEncoding requested = TextEncoding::Cp1251;
    bool given = false;
};
LargeFileEncoding LargeFileEncodingOf(std::string_view head);

// A file too large for the window, cleaned into another file.
struct LargeFileRun
{
    QString source;
    QString result;
    ProcessFlags operations = 0;
    COptions options;
    RunBudget budget;
};

// What a finished run did.
struct LargeFileOutcome
{
    bool stopped = false; // Stop was pressed: nothing was written
    uint64_t keywords = 0;
    uint64_t kept = 0;
};

// Cleans run.source into run.result on a thread of its own, as lorvandine-clean would with
// the same options, behind a dialog that shows each pass with the bytes done and the time left
// and offers Stop. The result's file is replaced only when the run succeeds; Stop or a fault
// leaves it and the temporary folder as they were. Throws std::runtime_error with the message
// for the user.
LargeFileOutcome CleanLargeFileInBackground(QWidget *parent, const LargeFileRun &run);
