#include "KeywordGenerator.h"

#include "engine/JobContext.h"
#include "engine/JobRunner.h"
#include "engine/MessageBuffer.h"
#include "engine/ProcessJob.h"
#include "engine/uCommon.h"

#include <benchmark/benchmark.h>

namespace {

// One whole job on the real worker and buffer, with a reader draining the messages.
void runJob(ProcessFlags operations, std::string &text, const FilterOptions &options)
{
    RunJobOnWorker(ProcessJob,
                   {.Operations = operations,
                    .KeywordText = &text,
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

void BM_Job(benchmark::State &state, ProcessFlags operations)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string input = GenerateKeywords(count);
    const FilterOptions options = benchOptions();
    SeedRandom(1);
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = input;
        state.ResumeTiming();
        runJob(operations, text, options);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

} // namespace

#define LORVANDINE_JOB_BENCHMARK(name, flags) \
    BENCHMARK_CAPTURE(BM_Job, name, flags) \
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
