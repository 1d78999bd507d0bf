// The receiver's channel decoding: the Viterbi decoder alone, and the frame decoder for the
// FIC plus one DAB+ service (the load of listening) against the broadcast's pace of one
// transmission frame per 96 ms.

#include <benchmark/benchmark.h>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "rtkdab/UConvolutionalCode.h"
#include "rtkdab/UEtiParser.h"
#include "rtkdab/UFrameDecoder.h"
#include "tunelark-dab-modulate/UEtiEncoder.h"

namespace {

constexpr double kRealTimeFramesPerSecond = 1000.0 / 96.0;

std::vector<TSoftBit> Soft(std::span<const std::uint8_t> bits, std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<TSoftBit> soft(bits.size());
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const double value = (bits[i] != 0 ? -40.0 : 40.0) + noise(rng);
        soft[i] = static_cast<TSoftBit>(std::clamp(value, -127.0, 127.0));
    }
    return soft;
}

void BM_Viterbi(benchmark::State& state) {
    std::mt19937 rng(1);
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(state.range(0)));
    for (auto& bit : bits) {
        bit = static_cast<std::uint8_t>(rng() & 1U);
    }
    const auto soft = Soft(ConvolutionalEncode(bits), rng);
    std::vector<std::uint8_t> decoded(bits.size());
    TViterbiDecoder decoder;
    for (auto _ : state) {
        decoder.Decode(soft, decoded);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.counters["bits/s"] = benchmark::Counter(static_cast<double>(state.iterations()) *
                                                      static_cast<double>(bits.size()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Viterbi)->Arg(768)->Arg(2304)->Arg(9216);

// Ensemble A coded by the test transmitter, with noise, as the demodulator would deliver it.
const std::vector<TFrameBits>& CodedRecording() {
    static const auto frames = [] {
        std::ifstream in(TUNELARK_TEST_FIXTURES "/dab/ensemble-a-325.eti", std::ios::binary);
        const std::vector<std::uint8_t> eti(std::istreambuf_iterator<char>(in), {});
        std::mt19937 rng(2);
        std::vector<TFrameBits> coded;
        TEtiEncoder encoder;
        for (std::size_t i = 0; (i + 1) * kEtiFrameSize <= eti.size(); ++i) {
            if (const auto bits =
                    encoder.Push(std::span(eti).subspan(i * kEtiFrameSize, kEtiFrameSize))) {
                coded.push_back({Soft(bits->Fic, rng), Soft(bits->Msc, rng)});
            }
        }
        return coded;
    }();
    return frames;
}

// range(0): the SubChId to decode besides the FIC; -1 for every sub-channel.
void BM_FrameDecoder(benchmark::State& state) {
    const auto& frames = CodedRecording();
    std::size_t emitted = 0;
    TFrameDecoder decoder([&](std::span<const std::uint8_t>) { ++emitted; });
    if (state.range(0) >= 0) {
        decoder.SetSubChannels(std::set<std::uint8_t>{static_cast<std::uint8_t>(state.range(0))});
    }
    std::size_t next = 0;
    for (auto _ : state) {
        decoder.Decode(frames[next]);
        next = (next + 1) % frames.size();
    }
    benchmark::DoNotOptimize(emitted);
    state.counters["x realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / kRealTimeFramesPerSecond,
                           benchmark::Counter::kIsRate);
}
// 5: the 96 kbit/s DAB+ service; 0: the 128 kbit/s Layer II service (UEP).
BENCHMARK(BM_FrameDecoder)->Arg(5)->Arg(0)->Arg(-1);

} // namespace

BENCHMARK_MAIN();
