// Reading and writing configuration files of 2 and 20 MB in several shapes: the time per
// byte must not grow with the size.
#include "settings/XmlDocument.h"
#include "settings/XmlReader.h"
#include "settings/XmlWriter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Each shape is built once into an in-memory file, then either parsed afresh in every timed pass
// or parsed once and written out repeatedly. Both benchmarks report bytes per second, so the 2 and
// 20 MB runs of one shape compare directly: a falling rate means cost that grows faster than the
// size.
enum Shape { Attributes, Comments, Items, Entities };

// A file of about the given size made of one kind of content inside "Common".
std::string configOfShape(Shape shape, std::size_t size)
{
    std::string bytes = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n"
                        "  <Common";
    // The size is tested before each piece, so the result passes it by at most one piece and the
    // closing tags. It must exceed the opening text, because the first pass is what closes the
    // Common start tag.
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        const std::string n = std::to_string(i);
        switch (shape) {
        case Attributes:
            // The counter keeps names distinct, as XML requires within one element: a0="v0",
            // a1="v1". The start tag stays open until the "/>" after the loop.
            bytes += " a" + n + "=\"v" + n + "\"";
            break;
        case Comments:
            bytes += i == 0 ? ">" : "";
            bytes += "<!-- note " + n + " -->\r\n";
            break;
        case Items:
            bytes += i == 0 ? ">" : "";
            bytes += "<Item" + n + ">keyword " + n + "</Item" + n + ">\r\n";
            break;
        case Entities:
            // All pieces land in a single Text element, making one long run of character data.
            bytes += i == 0 ? "><Text>" : "";
            bytes += "&quot;caf&#xE9;&quot; &amp; &lt;" + n + "&gt; ";
            break;
        }
    }
    switch (shape) {
    case Attributes:
        bytes += "/>\r\n";
        break;
    case Entities:
        bytes += "</Text></Common>\r\n";
        break;
    default:
        bytes += "</Common>\r\n";
    }
    return bytes + "</Configuration>\r\n";
}

void BM_ReadConfig(benchmark::State &state, Shape shape)
{
    // The argument is in MiB: 2 << 20 is 2097152 bytes.
    const std::string bytes = configOfShape(shape, static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        // A new document for each pass keeps earlier content out; its destruction is timed too.
        XmlDocument document;
        XmlReader::read(bytes, document);
        benchmark::DoNotOptimize(document.root().children().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_WriteConfig(benchmark::State &state, Shape shape)
{
    const std::string bytes = configOfShape(shape, static_cast<std::size_t>(state.range(0)) << 20);
    XmlDocument document;
    // Parsed outside the loop, so only the writing is timed.
    XmlReader::read(bytes, document);
    for (auto _ : state) {
        const std::string written = XmlWriter::toBytes(document);
        benchmark::DoNotOptimize(written.data());
    }
    // The rate counts the generated input's bytes, not those written.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

} // namespace

// The shape serves as both the case's name and the enum value passed.
#define LORVANDINE_CONFIG_BENCHMARK(shape) \
    BENCHMARK_CAPTURE(BM_ReadConfig, shape, shape) \
        ->Arg(2) \
        ->Arg(20) \
        ->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_WriteConfig, shape, shape)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)

LORVANDINE_CONFIG_BENCHMARK(Attributes);
LORVANDINE_CONFIG_BENCHMARK(Comments);
LORVANDINE_CONFIG_BENCHMARK(Items);
LORVANDINE_CONFIG_BENCHMARK(Entities);

BENCHMARK_MAIN();
