// What the in-place path's safety costs: a file with a second name (rewritten in place, its old
// bytes first copied to a synced file beside it) against a file with one name (replaced through
// a temporary file and a rename), both of the same size in the same folder and run.
#include "files/FileReplacer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

void writeTarget(benchmark::State &state, bool secondName)
{
    const std::size_t size = std::size_t(state.range(0)) << 20;
    const fs::path folder = fs::temp_directory_path() /
        ("lorvandine-bench-replace-" + std::to_string(::getpid()) + (secondName ? "-in" : "-re"));
    fs::create_directories(folder);
    const fs::path file = folder / "out.txt";
    std::string old;
    for (int i = 0; old.size() < size; ++i)
        old += "old keyword " + std::to_string(i) + "\r\n";
    ReplaceFile(file.string(), old);
    if (secondName)
        fs::create_hard_link(file, folder / "other.txt");
    const std::string result(old.size(), 'n');
    for (auto _ : state)
        ReplaceFile(file.string(), result);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(result.size()));
    fs::remove_all(folder);
}

void BM_ReplaceOneName(benchmark::State &state)
{
    writeTarget(state, false);
}

void BM_RewriteInPlaceSecondName(benchmark::State &state)
{
    writeTarget(state, true);
}

BENCHMARK(BM_ReplaceOneName)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteInPlaceSecondName)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
