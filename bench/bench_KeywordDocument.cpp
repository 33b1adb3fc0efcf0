// What taking a whole-list command back costs against loading the list: loading (the peer),
// a replacement kept in the history, and the undo and redo that exchange the lists again.
// And a case command in the document's own buffer against the way it went before: the
// trimmed export converted and loaded back as one step (the peer). And the history against
// its bound, and typing at the end of a list of a gigabyte.
#include "KeywordGenerator.h"
#include "document/KeywordDocument.h"
#include "text/CaseMapping.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

const std::string &Keywords(std::size_t count, bool russian = false)
{
    // Each list is made once: the benchmarks of one list do not follow each other.
    static std::map<std::pair<std::size_t, bool>, std::string> made;
    auto found = made.find({count, russian});
    if (found == made.end())
        found = made.emplace(std::pair(count, russian),
                             russian ? GenerateRussianKeywords(count) : GenerateKeywords(count))
                    .first;
    return found->second;
}

// The peer: loading a list with no history, as before.
void LoadList(benchmark::State &state)
{
    const std::string &text = Keywords(std::size_t(state.range(0)));
    KeywordDocument document;
    for (auto _ : state) {
        document.takeText(std::string(text));
        benchmark::DoNotOptimize(document.lineCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The same load, kept behind the list it replaced as one undoable step.
void ReplaceListUndoably(benchmark::State &state)
{
    const std::string &text = Keywords(std::size_t(state.range(0)));
    KeywordDocument document;
    document.setText(text);
    for (auto _ : state) {
        document.replaceText(std::string(text));
        benchmark::DoNotOptimize(document.lineCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Ctrl+Z then Ctrl+Y after a replacement: the lists change places twice.
void UndoAndRedoList(benchmark::State &state)
{
    const std::string &text = Keywords(std::size_t(state.range(0)));
    KeywordDocument document;
    document.setText(text);
    document.replaceText(std::string(text.substr(0, text.size() / 2)));
    for (auto _ : state) {
        document.undo();
        document.redo();
        benchmark::DoNotOptimize(document.lineCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The peer: the case command as the window ran it before, the export converted and loaded back.
void CaseByExport(benchmark::State &state)
{
    const std::string &text = Keywords(std::size_t(state.range(0)), state.range(2) != 0);
    const auto kind = CaseChange(state.range(1));
    KeywordDocument document;
    document.setText(text);
    for (auto _ : state) {
        std::string exported = document.exportTrimmed();
        switch (kind) {
        case CaseChange::Upper:
            UpperCaseInPlace(exported);
            break;
        case CaseChange::Lower:
            LowerCaseInPlace(exported);
            break;
        case CaseChange::Title:
            TitleCaseInPlace(exported);
            break;
        }
        document.replaceText(std::move(exported));
        benchmark::DoNotOptimize(document.lineCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The same command in the document's own buffer.
void CaseInDocument(benchmark::State &state)
{
    const std::string &text = Keywords(std::size_t(state.range(0)), state.range(2) != 0);
    const auto kind = CaseChange(state.range(1));
    KeywordDocument document;
    document.setText(text);
    for (auto _ : state) {
        document.changeCase(kind);
        benchmark::DoNotOptimize(document.lineCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Ctrl+Z then Ctrl+Y after a case command on a list that ends in a line break, as a pasted
// list does: the case step against the whole-list step the command made before (the peer).
void CaseUndoAndRedo(benchmark::State &state)
{
    const std::string &text = Keywords(std::size_t(state.range(0)));
    const bool wholeStep = state.range(1) != 0;
    KeywordDocument document;
    document.setText(text);
    if (wholeStep) {
        std::string exported = document.exportTrimmed();
        UpperCaseInPlace(exported);
        document.replaceText(std::move(exported));
    } else {
        document.changeCase(CaseChange::Upper);
    }
    for (auto _ : state) {
        document.undo();
        document.redo();
        benchmark::DoNotOptimize(document.lineCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void CaseArguments(benchmark::internal::Benchmark *benchmark)
{
    // Kind 0 upper, 1 lower, 2 title case; Russian lists hold letters (ё, Ё) that the
    // document changes byte by byte.
    benchmark->ArgNames({"keywords", "kind", "russian"});
    for (const int64_t russian : {0, 1})
        for (const int64_t count : {1'000'000, 10'000'000})
            for (const CaseChange kind : {CaseChange::Upper, CaseChange::Lower, CaseChange::Title})
                benchmark->Args({count, int64_t(kind), russian});
}

// What the history holds at 10M keywords after each kind of step, as a share of the list
// loaded (the peer: the list itself). Load, a run that keeps every other keyword, a case
// change, typing, Clear, typing again; each counter is history bytes / loaded list bytes, and
// "reaches_loaded" is 1 when undo still brings the loaded list back at the end.
void HistoryAfterEachStep(benchmark::State &state)
{
    const std::string &text = Keywords(std::size_t(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        KeywordDocument document;
        document.replaceText(std::string(text));
        const auto share = [&] {
            return double(document.historyBytes()) / double(text.size());
        };
        state.counters["load"] = share();
        std::vector<int32_t> starts;
        const std::string_view trimmed = document.trimmedText();
        bool keep = true;
        for (std::size_t at = 0; at < trimmed.size(); at = trimmed.find('\n', at) + 1) {
            if (keep)
                starts.push_back(int32_t(at));
            keep = !keep;
            if (trimmed.find('\n', at) == std::string_view::npos)
                break;
        }
        document.keepKeywords(starts);
        state.counters["run"] = share();
        document.changeCase(CaseChange::Lower);
        state.counters["case"] = share();
        document.replace(0, 0, "a", true);
        state.counters["typing"] = share();
        document.replaceText(std::string());
        state.counters["clear"] = share();
        document.replace(0, 0, "a", true);
        state.counters["typing_after_clear"] = share();
        while (document.undo() >= 0) { }
        state.counters["reaches_loaded"] = document.size() == 0 ? 1 : 0;
    }
}

// The history against its bound, capacities counted, in the sequences where lists were lost:
// Paste A, a run keeping three of four keywords, Clear (0); Ctrl+V of A in the editor, Ctrl+A,
// Ctrl+V of two lines, typing (1); A, then short lists pasted until A's step goes (2).
// "history_per_bound" is the largest share of the bound the history held after any step,
// "reaches_a" is 1 when undo still brings A back, "history_MB" what the history holds at
// the end.
void HistoryAgainstBound(benchmark::State &state)
{
    const std::string &text = Keywords(std::size_t(state.range(0)), true);
    const int64_t sequence = state.range(1);
    for (auto _ : state) {
        KeywordDocument document;
        double worst = 0;
        const auto measure = [&] {
            worst = std::max(worst, double(document.historyBytes()) / document.historyBound());
        };
        if (sequence == 1)
            document.replace(0, 0, text);
        else
            document.replaceText(std::string(text));
        measure();
        const int64_t pasted = document.size();
        if (sequence == 0) {
            std::vector<int32_t> starts;
            const std::string_view trimmed = document.trimmedText();
            for (std::size_t at = 0, i = 0; at < trimmed.size(); ++i) {
                if (i % 4 != 3)
                    starts.push_back(int32_t(at));
                const std::size_t end = trimmed.find('\n', at);
                at = end == std::string_view::npos ? trimmed.size() : end + 1;
            }
            document.keepKeywords(starts);
            measure();
            document.replaceText(std::string());
            measure();
        } else if (sequence == 1) {
            document.replace(0, document.size(), "two\nlines");
            measure();
            document.replace(document.size(), document.size(), "x", true);
            measure();
        } else {
            for (const char *list : {"one\ntwo", "three", "four\n"}) {
                document.replaceText(list);
                measure();
            }
        }
        state.counters["history_per_bound"] = worst;
        state.counters["history_MB"] = double(document.historyBytes()) / 1e6;
        state.counters["bound_MB"] = double(document.historyBound()) / 1e6;
        bool reached = false;
        while (!reached && document.undo() >= 0)
            reached = document.size() == pasted;
        state.counters["reaches_a"] = reached ? 1 : 0;
    }
}

// One keystroke at the end of a list of the given megabytes, and a thousand after it: the list
// loaded from a buffer of its exact size (0: the first keystroke grows it once, by a share)
// or copied in by setText (1: with room). The peer (2): appending to a string of the same
// size, which doubles its buffer as the document's text did.
void TypeAtTheEnd(benchmark::State &state)
{
    const auto bytes = std::size_t(state.range(0)) << 20;
    const int64_t how = state.range(1);
    const std::string line = "keyword of a list\n";
    for (auto _ : state) {
        state.PauseTiming();
        std::string text;
        text.reserve(bytes);
        while (text.size() + line.size() <= bytes)
            text += line;
        KeywordDocument document;
        if (how == 0)
            document.takeText(std::move(text));
        else if (how == 1)
            document.setText(text);
        state.ResumeTiming();
        if (how == 2) {
            text += 'x';
            for (int i = 0; i < 1000; ++i)
                text += 'y';
            benchmark::DoNotOptimize(text.data());
        } else {
            int64_t at = document.replace(document.size(), document.size(), "x", true);
            for (int i = 0; i < 1000; ++i)
                at = document.replace(at, at, "y", true);
            benchmark::DoNotOptimize(at);
        }
        state.PauseTiming();
        text = std::string();
        document.clear();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(LoadList)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplaceListUndoably)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(UndoAndRedoList)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK(CaseByExport)->Apply(CaseArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(CaseInDocument)->Apply(CaseArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(CaseUndoAndRedo)
    ->ArgNames({"keywords", "whole"})
    ->ArgsProduct({{1'000'000, 10'000'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(HistoryAfterEachStep)
    ->ArgNames({"keywords", "russian"})
    ->Args({10'000'000, 0})
    ->Args({10'000'000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(HistoryAgainstBound)
    ->ArgNames({"keywords", "sequence"})
    ->ArgsProduct({{3'000'000}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TypeAtTheEnd)
    ->ArgNames({"megabytes", "how"})
    ->ArgsProduct({{1024}, {0, 1, 2}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
