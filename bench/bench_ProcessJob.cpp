#include "KeywordGenerator.h"

#include "engine/CleaningRun.h"
#include "engine/uCommon.h"
#include "tests/support/JobHarness.h"
#include "text/ReadLinesInPlace.h"
#include "text/Trim.h"

#include <benchmark/benchmark.h>

namespace {

// The run's reports, looked at and dropped.
class DroppedProgress final : public RunProgress
{
public:
    void progress(RunPass, int64_t done, int64_t) override { benchmark::DoNotOptimize(done); }
};

// One whole run of the core over the text read in place as the window reads its document;
// the window's worker and messages are measured by bench_Window.
void runJob(ProcessFlags operations, const KeywordLines &lines, const COptions &options,
            KeywordList &kept)
{
    DroppedProgress progress;
    GatheredKeywords gathered;
    RunCleaning(lines, operations, options, progress, gathered);
    kept = std::move(gathered.list());
}

COptions benchOptions()
{
    COptions options;
    for (int i = 0; i < 100; ++i)
        options.ExcludeList.push_back("zq" + std::to_string(i));
    options.ExcludeList.push_back("tyres");
    options.MinWord = 3;
    options.MaxWord = 5;
    options.MaxChars = 7;
    return options;
}

void BM_Job(benchmark::State &state, ProcessFlags operations, bool russian)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    std::string input = russian ? GenerateRussianKeywords(count) : GenerateKeywords(count);
    input.resize(ReadLinesInPlace(input.data(), input.size()));
    const KeywordLines lines(TrimControls(input));
    const COptions options = benchOptions();
    SeedRandom(1);
    for (auto _ : state) {
        KeywordList kept;
        runJob(operations, lines, options, kept);
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// The same run as the window's job: on a worker thread, each report a message through the
// buffer to this thread, which drains them as fast as it can. Its peer is BM_Job on the same
// list: the difference is what the messages cost.
void BM_JobOnWorker(benchmark::State &state, bool russian)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    std::string input = russian ? GenerateRussianKeywords(count) : GenerateKeywords(count);
    input.resize(ReadLinesInPlace(input.data(), input.size()));
    const KeywordLines lines(TrimControls(input));
    const COptions options = benchOptions();
    SeedRandom(1);
    int64_t messages = 0;
    for (auto _ : state) {
        RunJobOnWorker(ProcessJob,
                       {.Operations = pfDuplicates, .Lines = &lines, .Options = &options},
                       [&](MessageBuffer::MessagePtr) { ++messages; });
    }
    state.counters["messages"] = benchmark::Counter(double(messages) / double(state.iterations()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

} // namespace

BENCHMARK_CAPTURE(BM_JobOnWorker, Duplicates, false)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_JobOnWorker, Duplicates_Russian, true)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each operation on an English and on a Russian list.
#define LORVANDINE_JOB_BENCHMARK(name, flags) \
    BENCHMARK_CAPTURE(BM_Job, name, flags, false) \
        ->Arg(100000) \
        ->Arg(1000000) \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_Job, name##_Russian, flags, true) \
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
