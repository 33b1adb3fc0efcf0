// What a screen reader costs on a long list: the whole text read through the keyword editor's
// accessible interface against decoding the document's text straight into a QString (the
// floor, measured in the same run), and the items around an offset that a reader asks for at
// every caret move. Prints the ratio of each whole read to its floor at the end. Needs no
// display: Qt's offscreen platform is used unless another is asked for.
#include "KeywordGenerator.h"

#include "editor/EditorText.h"
#include "editor/KeywordEditor.h"

#include <QAccessible>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

// The editor the benchmarks read, gone before the application.
std::unique_ptr<KeywordEditor> editor;

// An editor holding count generated keywords, kept while the benchmarks ask for the same count.
KeywordEditor &EditorWith(std::size_t count)
{
    static std::size_t made = 0;
    if (!editor || made != count) {
        editor.reset();
        editor = std::make_unique<KeywordEditor>();
        editor->document()->takeText(GenerateKeywords(count));
        made = count;
        // The first long texts written after the list was made pay for memory the system has
        // yet to gather (huge pages, or pages the machine hands out for the first time): a few
        // whole decodes first keep that out of both sides of the ratio.
        const KeywordDocument *document = editor->document();
        for (int i = 0; i < 3; ++i)
            benchmark::DoNotOptimize(
                DecodeEditorText(document->text(0, document->size())).constData());
    }
    return *editor;
}

QAccessibleTextInterface *TextOf(KeywordEditor &editor)
{
    return QAccessible::queryAccessibleInterface(&editor)->textInterface();
}

// The floor: the document's whole text decoded into one QString.
void DecodeWholeText(benchmark::State &state)
{
    const KeywordDocument *document = EditorWith(std::size_t(state.range(0))).document();
    for (auto _ : state) {
        const QString text = DecodeEditorText(document->text(0, document->size()));
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * document->size());
}

// The same text as a reader asks for it: the character count, then everything up to it.
void AccessibleWholeText(benchmark::State &state)
{
    KeywordEditor &editor = EditorWith(std::size_t(state.range(0)));
    QAccessibleTextInterface *accessible = TextOf(editor);
    for (auto _ : state) {
        const QString text = accessible->text(0, accessible->characterCount());
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * editor.document()->size());
}

// What a reader asks at a caret move in the middle of the list: the count, the caret, the
// character, word and line there, the words around it and the value.
void AccessibleAroundTheCaret(benchmark::State &state)
{
    KeywordEditor &editor = EditorWith(std::size_t(state.range(0)));
    QAccessibleTextInterface *accessible = TextOf(editor);
    QAccessibleInterface *widget = QAccessible::queryAccessibleInterface(&editor);
    editor.setCursorPosition(editor.document()->size() / 2 + 3);
    int start = 0;
    int end = 0;
    for (auto _ : state) {
        const int caret = accessible->cursorPosition();
        benchmark::DoNotOptimize(accessible->characterCount());
        for (const auto boundary :
             {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary})
            benchmark::DoNotOptimize(accessible->textAtOffset(caret, boundary, &start, &end));
        benchmark::DoNotOptimize(
            accessible->textBeforeOffset(caret, QAccessible::WordBoundary, &start, &end));
        benchmark::DoNotOptimize(
            accessible->textAfterOffset(caret, QAccessible::WordBoundary, &start, &end));
        benchmark::DoNotOptimize(widget->text(QAccessible::Value));
    }
}

// For scale: Qt's general word lookup, which reads the whole text for one word.
void QtWholeTextWordAtCaret(benchmark::State &state)
{
    KeywordEditor &editor = EditorWith(std::size_t(state.range(0)));
    QAccessibleTextInterface *accessible = TextOf(editor);
    const int caret = int(editor.document()->size() / 2 + 3);
    int start = 0;
    int end = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(accessible->QAccessibleTextInterface::textAtOffset(
            caret, QAccessible::WordBoundary, &start, &end));
}

// The console's lines, and each whole read's median time kept to set against its floor's.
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
            const auto floor = m_seconds.find(std::string("DecodeWholeText/") + count);
            const auto read = m_seconds.find(std::string("AccessibleWholeText/") + count);
            if (floor != m_seconds.end() && read != m_seconds.end())
                std::printf("whole text through the interface at %s keywords: %.2f x the "
                            "decode floor\n",
                            count, read->second / floor->second);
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
    // A whole read's time swings with how soon the system finds memory for it: the ratio is
    // of medians.
    constexpr int Repetitions = 5;
    // Each size's benchmarks together, so that each list is generated once.
    for (const int64_t count : {1'000'000, 10'000'000}) {
        benchmark::RegisterBenchmark("DecodeWholeText", DecodeWholeText)
            ->Arg(count)
            ->Repetitions(Repetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("AccessibleWholeText", AccessibleWholeText)
            ->Arg(count)
            ->Repetitions(Repetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("AccessibleAroundTheCaret", AccessibleAroundTheCaret)
            ->Arg(count)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        if (count == 1'000'000)
            benchmark::RegisterBenchmark("QtWholeTextWordAtCaret", QtWholeTextWordAtCaret)
                ->Arg(count)
                ->Unit(benchmark::kMillisecond)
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
