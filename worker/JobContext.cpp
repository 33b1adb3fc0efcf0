/*
 * Lets a job on the worker report to the dialog and notice a stop request. Each post acquires a
 * message, fills in the fields its kind uses and writes it to the buffer along with the stop
 * request. Stop and ThreadToVCL are dereferenced unchecked, so both must be set before the job
 * runs.
 */
#include "worker/JobContext.h"

#include "worker/MessageBuffer.h"
#include "worker/WorkerThread.h"

#include <memory>

void JobContext::CheckTerminate() const
{
    Stop->CheckTerminate();
}

void JobContext::PostProgress(int32_t position, int32_t maxValue, std::string text) const
{
    auto message = ThreadToVCL->Acquire();
    message->Kind = umProgress;
    message->Position = position;
    message->MaxValue = maxValue;
    message->Text = std::move(text);
    ThreadToVCL->Write(std::move(message), *Stop);
}

void JobContext::PostProgress(RunPass pass, int64_t done, int64_t total) const
{
    auto message = ThreadToVCL->Acquire();
    message->Kind = umProgress;
    // Both counts must fit in 32 bits, while the text gets them in full. A total of 0 makes the
    // dialog draw an empty bar.
    message->Position = static_cast<int32_t>(done);
    message->MaxValue = static_cast<int32_t>(total);
    WriteProgressText(message->Text, pass, done, total);
    ThreadToVCL->Write(std::move(message), *Stop);
}

void JobContext::Post(int32_t kind, std::string text) const
{
    auto message = ThreadToVCL->Acquire();
    message->Kind = kind;
    message->Text = std::move(text);
    ThreadToVCL->Write(std::move(message), *Stop);
}

// The list travels inside the message, so the dialog can still apply it after joining the worker.
void JobContext::PostFinished(KeywordList kept) const
{
    auto message = ThreadToVCL->Acquire();
    message->Kind = umFinished;
    message->Kept = std::move(kept);
    ThreadToVCL->Write(std::move(message), *Stop);
}
