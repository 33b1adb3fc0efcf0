#pragma once

// The cleaner's progress on standard error: a line rewritten in place on a terminal, one line
// each otherwise.
#include "cli/StatusLine.h"
#include "engine/CleaningRun.h"
#include "engine/OutOfCoreRun.h"
#include "filerun/FileToFileRun.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Shows how far the run has come on standard error, at most ten times a second (and always
// the last figure of each pass): rewritten in place on a terminal, one line each otherwise.
class ProgressMeter final : public RunProgress
{
public:
    explicit ProgressMeter(std::FILE *err);
    void progress(RunPass pass, int64_t done, int64_t total) override;
    // Ends the line on a terminal.
    void finish();

private:
    StatusLine m_line;
    // Reports come every hundred keywords; the clock is read only every so many of them.
    unsigned m_calls = 0;
    int64_t m_lastShown; // steady-clock milliseconds
    struct Shown
    {
        RunPass pass;
        int64_t done, total;
        bool operator==(const Shown &) const = default;
    } m_last {RunPass::Reading, -1, -1};
};

// Shows an out-of-core run's passes on standard error with the bytes done and the time left,
// at most ten times a second: rewritten in place on a terminal, one line each otherwise.
class PassMeter
{
public:
    explicit PassMeter(std::FILE *err);
    // A pass begins: its label and the amount of its work, in bytes.
    void begin(std::string label, uint64_t total);
    void report(uint64_t done);
    // Ends the pass with its last figure.
    void end();

private:
    void show(uint64_t done);

    StatusLine m_line;
    std::string m_label;
    uint64_t m_total = 0;
    int64_t m_began = 0;
    int64_t m_lastShown = 0;
    uint64_t m_lastDone = ~uint64_t(0);
};

// A stream copied to the temporary folder before an out-of-core run, shown as it grows.
class SpoolMeter
{
public:
    SpoolMeter(std::FILE *err, std::string name);
    void spooled(uint64_t bytes);

private:
    StatusLine m_line;
    std::string m_name;
    int64_t m_lastShown = 0;
};

// An out-of-core run's passes shown on a meter, when there is one.
class MeterProgress final : public PassProgress
{
public:
    explicit MeterProgress(PassMeter *meter)
        : m_meter(meter)
    { }
    void passStarting(OutOfCorePass pass, int number, int passes, uint64_t total) override
    {
        if (m_meter)
            m_meter->begin(OutOfCorePassLabel(pass, number, passes), total);
    }
    void progress(uint64_t done) override
    {
        if (m_meter)
            m_meter->report(done);
    }
    void passEnded() override
    {
        if (m_meter)
            m_meter->end();
    }

private:
    PassMeter *m_meter;
};
