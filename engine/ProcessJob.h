#pragma once

#include "engine/JobContext.h"

// Runs one cleaning job: parse, filter, shuffle and join as the operations select, then
// post umFinished. A failure is handed to Notify and posted as umError; only
// TerminateException (a stop) leaves this function.
void ProcessJob(const JobContext &context);

// A notify that ignores TerminateException and writes any other exception to stderr.
void DefaultNotify(std::exception_ptr error);
