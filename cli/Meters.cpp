/*
 * Thins out three kinds of progress reports before they reach a StatusLine. Each meter remembers
 * when it last showed a figure and drops a report that comes less than 100 ms later. ProgressMeter
 * lets a report whose done equals total past that limit, and PassMeter's end is not held by it.
 * PassMeter needs begin before report and end, which use the label, total and start time set
 * there.
 */
#include "cli/Meters.h"

#include <utility>

#include "filerun/FileToFileRun.h"

ProgressMeter::ProgressMeter(std::FILE *err)
    : m_line(err)
    , m_lastShown(NowMilliseconds())
{ }

void ProgressMeter::progress(RunPass pass, int64_t done, int64_t total)
{
    // The counter moves only for unfinished reports, since a finished one short-circuits the test;
    // 63 of 64 unfinished calls return here without reading the clock.
    if (done != total && ++m_calls % 64 != 0)
        return;
    const int64_t now = NowMilliseconds();
    if (done != total && now - m_lastShown < 100)
        return;
    // A pass that ends on a block's report gives its last figure twice; it is shown once.
    const Shown shown {pass, done, total};
    if (shown == m_last)
        return;
    m_last = shown;
    m_lastShown = now;
    const std::string_view label = ProgressLabel(pass);
    m_line.show(std::string(label) + ' ' + std::to_string(done) + " of " + std::to_string(total));
}

void ProgressMeter::finish()
{
    m_line.finish();
}

PassMeter::PassMeter(std::FILE *err)
    : m_line(err)
{ }

void PassMeter::begin(std::string label, uint64_t total)
{
    m_label = std::move(label);
    m_total = total;
    m_began = NowMilliseconds();
    // Counting from the start holds back any report in the pass's first 100 ms.
    m_lastShown = m_began;
}

void PassMeter::report(uint64_t done)
{
    const int64_t now = NowMilliseconds();
    if (now - m_lastShown < 100)
        return;
    m_lastShown = now;
    show(done);
}

void PassMeter::end()
{
    // The last figure once, also when a report has shown it already.
    if (m_lastDone != m_total)
        show(m_total);
    m_line.finish();
}

void PassMeter::show(uint64_t done)
{
    m_lastDone = done;
    m_line.show(PassStatusText(m_label, done, m_total, NowMilliseconds() - m_began));
}

SpoolMeter::SpoolMeter(std::FILE *err, std::string name)
    : m_line(err)
    , m_name(std::move(name))
{ }

void SpoolMeter::spooled(uint64_t bytes)
{
    const int64_t now = NowMilliseconds();
    if (now - m_lastShown < 100)
        return;
    m_lastShown = now;
    // The shift rounds down to whole MiB: 3,000,000 bytes show as 2 MiB.
    m_line.show("Copying " + m_name + " to the temporary folder: " + std::to_string(bytes >> 20) +
                " MiB");
}
