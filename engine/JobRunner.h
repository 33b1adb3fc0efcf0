#pragma once

#include "engine/JobContext.h"
#include "engine/MessageBuffer.h"

#include <functional>

// Receives each message the job posts, on the thread that runs the job.
using JobMessageHandler = std::function<void(MessageBuffer::MessagePtr message)>;

// Runs body on a WorkerThread that posts into a fresh MessageBuffer, and hands every message
// to onMessage on the calling thread, in the order posted, until the worker has ended. The
// context gives the operations, text, options and notify function; the runner fills in the
// stop request and the buffer. For callers without a window: benchmarks, fuzz targets and
// tests (the command-line cleaner drives the cleaning core in one go, without messages).
void RunJobOnWorker(const std::function<void(const JobContext &)> &body, JobContext context,
                    const JobMessageHandler &onMessage);
