#include "KeywordGenerator.h"

#include "engine/JobContext.h"
#include "engine/JobRunner.h"
#include "engine/MessageBuffer.h"
#include "engine/ProcessJob.h"
#include "engine/uCommon.h"

#include <benchmark/benchmark.h>

namespace {

// One whole job on the real worker and buffer, with a reader draining the messages.
// With keptLines given, the result is handed back as line numbers, as the window asks.
void runJob(ProcessFlags operations, std::string &text, const FilterOptions &options,
            std::vector<int32_t> *keptLines = nullptr)
{
    RunJobOnWorker(ProcessJob,
                   {.Operations = operations,
                    .KeywordText = &text,
                    .KeptLines = keptLines,
                    .Options = &options,
                    .Notify = DefaultNotify},
                   [](MessageBuffer::MessagePtr message) { benchmark::DoNotOptimize(message); });
}

FilterOptions benchOptions()
{
    FilterOptions options;
    for (int i = 0; i < 100; ++i)
        options.ExcludeList.push_back("zq" + std::to_string(i));
    options.ExcludeList.push_back("tyres");
    options.MinWord = 3;
    options.MaxWord = 5;
    options.MaxChars = 7;
    return options;
}

void BM_Job(benchmark::State &state, ProcessFlags operations, bool selection)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string input = GenerateKeywords(count);
    const FilterOptions options = benchOptions();
    SeedRandom(1);
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = input;
        std::vector<int32_t> keptLines;
        state.ResumeTiming();
        runJob(operations, text, options, selection ? &keptLines : nullptr);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

} // namespace

// Each operation as text (the command-line cleaner) and as kept lines (the window).
#define LORVANDINE_JOB_BENCHMARK(name, flags) \
    BENCHMARK_CAPTURE(BM_Job, name, flags, false) \
        ->Arg(100000) \
        ->Arg(1000000) \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_Job, name##_KeptLines, flags, true) \
        ->Arg(100000) \
        ->Arg(1000000) \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime()

LORVANDINE_JOB_BENCHMARK(Excludes, pfExcludes);
LORVANDINE_JOB_BENCHMARK(Duplicates, pfDuplicates);
LORVANDINE_JOB_BENCHMARK(MinMaxWords, pfMinMaxWords);
LORVANDINE_JOB_BENCHMARK(MaxChars, pfMaxChars);
LORVANDINE_JOB_BENCHMARK(Shuffle, pfShuffle);
LORVANDINE_JOB_BENCHMARK(DoAll, pfDoAll);

BENCHMARK_MAIN();
