// What taking a whole-list command back costs against loading the list: loading (the peer),
// a replacement kept in the history, and the undo and redo that exchange the lists again.
// And a case command in the document's own buffer against the way it went before: the
// trimmed export converted and loaded back as one step (the peer).
#include "KeywordGenerator.h"
#include "document/KeywordDocument.h"
#include "text/CaseMapping.h"

#include <benchmark/benchmark.h>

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
            TitleCaseInPlace(exported, " \r\n");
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

BENCHMARK_MAIN();
