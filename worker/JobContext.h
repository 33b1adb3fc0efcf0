#pragma once

#include "engine/CleaningRun.h"
#include "engine/KeywordLines.h"
#include "engine/Operations.h"
#include "settings/uOptions.h"
#include "worker/UpdateMsg.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

class MessageBuffer;
class StopRequest;

// Told of every exception the job catches (the window passes DefaultNotify).
using NotifyFunction = std::function<void(std::exception_ptr)>;

// Everything one run of the window's job works with, none of it owned.
struct JobContext
{
    ProcessFlags Operations = 0;
    // The run's keywords, read where they lie; their text stays unchanged until the worker has
    // ended.
    const KeywordLines *Lines = nullptr;
    const COptions *Options = nullptr;
    const StopRequest *Stop = nullptr;
    MessageBuffer *ThreadToVCL = nullptr;
    NotifyFunction Notify {};
    // Called as each pass begins, with its name; tests throw from it to inject a failure.
    std::function<void(std::string_view pass)> PassStarting {};

    // Throws TerminateException when a stop has been requested.
    void CheckTerminate() const;
    // Posts one umProgress message; a cancellation point.
    void PostProgress(int32_t position, int32_t maxValue, std::string text) const;
    // Posts one umProgress message of a pass of the run, with its status text; a
    // cancellation point.
    void PostProgress(RunPass pass, int64_t done, int64_t total) const;
    // Posts a message of the given kind with no fields set; a cancellation point.
    void Post(int32_t kind, std::string text = {}) const;
    // Posts umFinished carrying the run's result; a cancellation point.
    void PostFinished(KeywordList kept) const;
};
