// DAB data path throughput against the broadcast's own pace: 41.67 ETI frames per second.

#include <benchmark/benchmark.h>
#include <fstream>
#include <iterator>
#include <vector>

#include "dab/UFicParser.h"
#include "dab/UPadProcessor.h"
#include "dab/USuperframe.h"
#include "rtkdab/UEtiParser.h"
#include "rtkdab/USubChannel.h"

namespace {

constexpr double kRealTimeFramesPerSecond = 1000.0 / 24.0;

const std::vector<std::uint8_t>& Recording() {
    static const auto bytes = [] {
        std::ifstream in(TUNELARK_TEST_FIXTURES "/dab/ensemble-a-325.eti", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

std::size_t Frames() {
    return Recording().size() / kEtiFrameSize;
}

void Report(benchmark::State& state, std::size_t framesPerIteration) {
    const auto frames = static_cast<double>(state.iterations() * framesPerIteration);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x realtime"] =
        benchmark::Counter(frames / kRealTimeFramesPerSecond, benchmark::Counter::kIsRate);
}

// ETI frame parsing (CRCs included) and the FIC of every frame into the parser.
void BM_EtiAndFic(benchmark::State& state) {
    const auto& bytes = Recording();
    for (auto _ : state) {
        TFicParser parser;
        for (std::size_t i = 0; i < Frames(); ++i) {
            const auto frame =
                ParseEtiFrame(std::span(bytes).subspan(i * kEtiFrameSize, kEtiFrameSize));
            parser.AddFibs(frame->Fic);
        }
        benchmark::DoNotOptimize(parser.Ensemble());
    }
    Report(state, Frames());
}
BENCHMARK(BM_EtiAndFic);

// One DAB+ service (96 kbit/s): super-frame sync and RS(120,110), unpacking to ADTS and PAD.
void BM_SuperframePath(benchmark::State& state) {
    const auto& bytes = Recording();
    std::vector<std::vector<std::uint8_t>> subChannel;
    for (std::size_t i = 0; i < Frames(); ++i) {
        const auto frame =
            ParseEtiFrame(std::span(bytes).subspan(i * kEtiFrameSize, kEtiFrameSize));
        for (const auto& sub : frame->SubChannels) {
            if (sub.SubChId == 5) {
                subChannel.emplace_back(sub.Data.begin(), sub.Data.end());
            }
        }
    }
    std::vector<std::uint8_t> adts;
    for (auto _ : state) {
        TSuperframeAssembler assembler(subChannel[0].size());
        TPADProcessor pad;
        for (const auto& data : subChannel) {
            assembler.Push(data, [&](std::span<const std::uint8_t> unit) {
                adts.clear();
                (void)UnpackSuperframe(unit, adts,
                                       [&](std::span<const std::uint8_t> au, std::uint8_t,
                                           std::uint8_t) { pad.Parse(true, au); });
            });
        }
        benchmark::DoNotOptimize(pad.Description());
    }
    Report(state, subChannel.size());
}
BENCHMARK(BM_SuperframePath);

// The cost of one RS(120,110) code word: clean, and with five byte errors to correct.
void BM_ReedSolomon(benchmark::State& state) {
    TRsDecoder rs;
    std::array<std::uint8_t, 120> clean{};
    // A valid code word: the all-zero word; errors are then easy to place.
    const int errors = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto word = clean;
        for (int e = 0; e < errors; ++e) {
            word[static_cast<std::size_t>(e * 13)] ^= 0x5A;
        }
        benchmark::DoNotOptimize(rs.Decode(word));
    }
    state.counters["words/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReedSolomon)->Arg(0)->Arg(5);

} // namespace

BENCHMARK_MAIN();
