// Throughput of the OFDM demodulator on our transmitter's signal, against the 2.048 Msps a
// stick delivers.

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

#include "rtkdab/UOfdmDemodulator.h"
#include "tunelark-dab-modulate/UChannelSimulator.h"
#include "tunelark-dab-modulate/UOfdmModulator.h"

namespace {

constexpr int kFrames = 8;

// Whole frames back to back, so repeating the block is itself a continuous signal.
std::vector<TIqSample> MakeSignal(float snrDb) {
    {
        std::mt19937 random(1);
        std::bernoulli_distribution bit;
        std::vector<std::uint8_t> fic(kFicBitsPerFrame);
        std::vector<std::uint8_t> msc(kMscBitsPerFrame);
        TOfdmModulator modulator;
        std::vector<TIqSample> clean;
        for (int frame = 0; frame < kFrames; ++frame) {
            for (auto& b : fic) {
                b = bit(random) ? 1 : 0;
            }
            for (auto& b : msc) {
                b = bit(random) ? 1 : 0;
            }
            modulator.Modulate(fic, msc, clean);
        }
        TChannelOptions options;
        options.SnrDb = snrDb;
        options.FrequencyOffsetHz = 12'000.f;
        options.Echoes = {{40, -6.f}};
        TChannelSimulator channel(options);
        std::vector<TIqSample> out;
        channel.Process(clean, out);
        return out;
    }
}

// A weak signal (10 dB), where the receiver decides against a channel estimate, and a strong
// one (25 dB), where symbol-to-symbol differences do.
const std::vector<TIqSample>& Signal(std::int64_t snrDb) {
    static const auto weak = MakeSignal(10.f);
    static const auto strong = MakeSignal(25.f);
    return snrDb <= 10 ? weak : strong;
}

void Report(benchmark::State& state, std::size_t samplesPerIteration) {
    const auto samples = static_cast<double>(state.iterations() * samplesPerIteration);
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    // Times faster than the stick delivers; its inverse is the share of one core.
    state.counters["x realtime"] =
        benchmark::Counter(samples / kDabSampleRate, benchmark::Counter::kIsRate);
}

// Locked on: every frame found, demodulated and handed on, in the pieces a stick delivers.
void BM_DemodulateTracking(benchmark::State& state) {
    const auto& signal = Signal(state.range(0));
    std::uint64_t frames = 0;
    TOfdmDemodulator demodulator([&frames](const TFrameBits&) { ++frames; });
    demodulator.Push(signal);
    constexpr std::size_t kPiece = 16'384;
    for (auto _ : state) {
        for (std::size_t position = 0; position < signal.size(); position += kPiece) {
            demodulator.Push(
                std::span(signal).subspan(position, std::min(kPiece, signal.size() - position)));
        }
    }
    if (frames == 0) {
        state.SkipWithError("no frames");
    }
    Report(state, signal.size());
}
BENCHMARK(BM_DemodulateTracking)->Arg(10)->Arg(25)->Unit(benchmark::kMillisecond);

// Searching an empty block: noise only, as a band scan meets it.
void BM_SearchNoise(benchmark::State& state) {
    std::vector<TIqSample> noise(kOfdmFrameLength);
    std::mt19937 random(2);
    std::normal_distribution<float> normal(0.f, 0.1f);
    for (auto& sample : noise) {
        sample = {normal(random), normal(random)};
    }
    TOfdmDemodulator demodulator([](const TFrameBits&) {});
    for (auto _ : state) {
        demodulator.Push(noise);
    }
    Report(state, noise.size());
}
BENCHMARK(BM_SearchNoise)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
