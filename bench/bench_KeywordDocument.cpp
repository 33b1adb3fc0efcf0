// What taking a whole-list command back costs against loading the list: loading (the peer),
// a replacement kept in the history, and the undo and redo that exchange the lists again.
#include "KeywordGenerator.h"
#include "document/KeywordDocument.h"

#include <benchmark/benchmark.h>

namespace {

const std::string &Keywords(std::size_t count)
{
    static std::string text;
    static std::size_t made = 0;
    if (made != count) {
        text = GenerateKeywords(count);
        made = count;
    }
    return text;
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

} // namespace

BENCHMARK(LoadList)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplaceListUndoably)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(UndoAndRedoList)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
