#pragma once

#include "engine/JobContext.h"
#include "engine/JobRunner.h"
#include "engine/MessageBuffer.h"
#include "engine/ProcessJob.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// What a body run on the real worker and buffer posted, in order.
struct Collected
{
    std::vector<TUpdateMsg> messages;
    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const TUpdateMsg &m : messages)
            result.push_back(m.Text);
        return result;
    }
};

// Runs body on a WorkerThread with a fresh buffer, reading every message on this thread
// until the worker has ended.
inline Collected RunOnWorker(const std::function<void(const JobContext &)> &body,
                             ProcessFlags operations = 0, std::string *keywordText = nullptr,
                             const FilterOptions &options = {}, NotifyFunction notify = {})
{
    Collected collected;
    std::string unused;
    RunJobOnWorker(
        body,
        {.Operations = operations,
         .KeywordText = keywordText ? keywordText : &unused,
         .Options = &options,
         .Notify = notify},
        [&](MessageBuffer::MessagePtr message) { collected.messages.push_back(*message); });
    return collected;
}

// A TUpdateMsg for comparisons.
inline TUpdateMsg Msg(int32_t kind, int32_t position = 0, int32_t maxValue = 0,
                      std::string text = {})
{
    return TUpdateMsg {kind, position, maxValue, std::move(text)};
}

inline bool operator==(const TUpdateMsg &a, const TUpdateMsg &b)
{
    return a.Kind == b.Kind && a.Position == b.Position && a.MaxValue == b.MaxValue &&
        a.Text == b.Text;
}

inline std::ostream &operator<<(std::ostream &out, const TUpdateMsg &m)
{
    return out << "{" << m.Kind << ", " << m.Position << ", " << m.MaxValue << ", \"" << m.Text
               << "\"}";
}
