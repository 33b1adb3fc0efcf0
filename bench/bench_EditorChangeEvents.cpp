// What a change of the whole list costs a screen reader at 1 and 10 million keywords: the
// accessibility events it sends, counted with the characters they carry, and the time to send
// one, against the change itself (the Uppercase/Lowercase command) measured in the same run.
// editor_events.sh runs it beside a listening reader on an accessibility bus, so that the events
// go out over D-Bus as they would; where no reader listens Qt drops them and nothing is counted.
#include "KeywordGenerator.h"

#include "editor/KeywordEditor.h"
#include "editor/KeywordEditorAccessible.h"
#include "editor/uRichViewHelper.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

std::unique_ptr<KeywordEditor> editor;

KeywordEditor &EditorWith(std::size_t count)
{
    static std::size_t made = 0;
    if (!editor || made != count) {
        editor.reset();
        editor = std::make_unique<KeywordEditor>();
        editor->document()->takeText(GenerateKeywords(count));
        made = count;
    }
    return *editor;
}

// The events one change sends and the characters of text they carry.
struct Tally
{
    int events = 0;
    qsizetype characters = 0;
};
Tally tally;

void Count(QAccessibleEvent *event)
{
    switch (event->type()) {
    case QAccessible::TextInserted:
        tally.characters += static_cast<QAccessibleTextInsertEvent *>(event)->textInserted().size();
        break;
    case QAccessible::TextRemoved:
        tally.characters += static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved().size();
        break;
    case QAccessible::TextUpdated: {
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        tally.characters += update->textRemoved().size() + update->textInserted().size();
        break;
    }
    default:
        return;
    }
    ++tally.events;
}

// Counted with a handler in the bridge's place, outside the timed loop.
Tally TallyOfCaseChange(KeywordEditor &edit)
{
    tally = {};
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(Count);
    ChangeEditorCase(&edit, CaseChange::Upper);
    QAccessible::installUpdateHandler(previous);
    return tally;
}

// The peer: the whole-list command, its events included.
void CaseCommand(benchmark::State &state)
{
    KeywordEditor &edit = EditorWith(std::size_t(state.range(0)));
    bool upper = false;
    for (auto _ : state) {
        ChangeEditorCase(&edit, upper ? CaseChange::Upper : CaseChange::Lower);
        upper = !upper;
    }
    const Tally counted = TallyOfCaseChange(edit);
    state.counters["events"] = counted.events;
    state.counters["eventChars"] = double(counted.characters);
}

// The event of a whole-list change alone, as the editor sends it after the command.
void WholeListEvent(benchmark::State &state)
{
    KeywordEditor &edit = EditorWith(std::size_t(state.range(0)));
    const int64_t size = edit.document()->size();
    for (auto _ : state)
        KeywordEditorAccessible::notifyTextChanged(&edit, 0, size, {}, size);
    state.counters["readerListens"] = QAccessible::isActive() ? 1 : 0;
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_seconds[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
    }

    void printRatios() const
    {
        for (const char *count : {"1000000", "10000000"}) {
            const auto command = m_seconds.find(std::string("CaseCommand/") + count);
            const auto event = m_seconds.find(std::string("WholeListEvent/") + count);
            if (command != m_seconds.end() && event != m_seconds.end())
                std::printf("whole-list event at %s keywords: %.5f x the case command\n", count,
                            event->second / command->second);
        }
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Qt turns accessibility on once it has found the bus, a moment after start.
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!QAccessible::isActive())
        std::printf("No reader listens: Qt drops the events, and none are counted.\n");
    constexpr int Repetitions = 5;
    for (const int64_t count : {1'000'000, 10'000'000}) {
        // One unit for both, which the ratio divides.
        benchmark::RegisterBenchmark("CaseCommand", CaseCommand)
            ->Arg(count)
            ->Repetitions(Repetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("WholeListEvent", WholeListEvent)
            ->Arg(count)
            ->Repetitions(Repetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    editor.reset();
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
