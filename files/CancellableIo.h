#pragma once

#include "files/IoCancellation.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

// How reading a file for the window ended.
struct CancellableReadResult
{
    std::error_code error; // why it could not be opened or read
    std::string refusal;   // set for a file that is no file of text: "It is a device."
    bool canceled = false;
};

// Reads the whole file into bytes without ever waiting beyond a cancellation: opening does not
// wait for a FIFO's writer, and the reading waits on the file and the cancellation together. A
// folder, a device or a socket is refused before any byte is read, as a device may never end.
// arrived counts the bytes read so far, for progress.
CancellableReadResult ReadFileCancellably(const std::string &path, std::string &bytes,
                                          const IoCancellation &cancellation,
                                          std::atomic<std::size_t> &arrived);

// Whether path names a FIFO (after links), which a writer must wait on for its reader.
bool IsFifo(const std::string &path);

// Writes bytes to a FIFO as its reader takes them, after waiting for a reader to open it, and
// never beyond a cancellation. written counts the bytes taken so far. Returns the error of a
// failed open or write; canceled is set when the cancellation ended it.
std::error_code WriteFifoCancellably(const std::string &path, std::string_view bytes,
                                     const IoCancellation &cancellation,
                                     std::atomic<std::size_t> &written, bool &canceled);
