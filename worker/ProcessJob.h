#pragma once

#include "worker/JobContext.h"

// Runs one cleaning job on the worker: the one run of both programs, with its progress posted
// as umProgress messages, then umFinished carrying the result. A failure is handed to Notify
// and posted as umError; only TerminateException (a stop) leaves this function.
void ProcessJob(const JobContext &context);

// A notify that ignores TerminateException and writes any other exception to stderr.
void DefaultNotify(std::exception_ptr error);
