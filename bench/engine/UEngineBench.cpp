// Costs of the engine's analysis and effects: one FFT call (what a visual pays per frame) and
// one second of stereo audio through the equalizer and the reverb (what the decode thread pays
// per second of playback).
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/UAudioEngine.h"
#include "engine/platform/UEngineDsp.h"

namespace {

// Sample rate for the test signals; kRate frames is one second of audio.
constexpr std::uint32_t kRate = 44100;

// Interleaved stereo with identical left and right samples, 2 × frames floats.
std::vector<float> StereoSine(std::size_t frames, double hz, float amplitude) {
    std::vector<float> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return out;
}

// The transform alone: Hann window, av_tx real FFT, magnitudes.
void BM_SpectrumMagnitudes(benchmark::State& state) {
    // range(0) is the transform size, 512 or 2048. Magnitudes write points / 2 values for a 1 kHz
    // tone.
    const auto points = static_cast<std::size_t>(state.range(0));
    std::vector<float> samples(points);
    for (std::size_t i = 0; i < points; ++i) {
        samples[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * i / kRate));
    }
    std::vector<float> out(points / 2);
    TSpectrum spectrum;
    for (auto _ : state) {
        // ClobberMemory forces the magnitudes into memory each iteration, so the work cannot be
        // skipped.
        benchmark::DoNotOptimize(spectrum.Magnitudes(samples, out, true));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpectrumMagnitudes)->Arg(512)->Arg(2048);

// ChannelGetData with an FFT flag on a channel playing on "No sound": history copy, mix-down
// and transform, as the renderer calls it.
void BM_ChannelGetDataFft(benchmark::State& state) {
    // A 30-second 1 kHz stereo MP3 encoded by ffmpeg. A nonzero exit status skips the benchmark.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("tunelark-bench-" + std::to_string(::getpid()) + ".mp3");
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                "sine=frequency=1000:duration=30:sample_rate=44100 "
                                "-c:a libmp3lame -b:a 128k -ac 2 '" +
                                file.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    auto engine = CreateAudioEngine();
    TEngineHandle channel = 0;
    if (engine->Init(0, kRate, 0)) {
        channel = engine->StreamCreateFile(file.string(), 0, 0, 0);
    }
    if (channel == 0 || !engine->ChannelPlay(channel, true)) {
        state.SkipWithError("engine cannot play the test file");
        std::filesystem::remove(file);
        return;
    }
    // Lets playback run 300 ms so the channel has history before the first measured call.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Only 512 and 2048 are registered; anything but 512 maps to the 2048 flag.
    const std::uint32_t flag = state.range(0) == 512 ? kDataFft512 : kDataFft2048;
    const bool individual = state.range(1) != 0;
    // Sized for two channels of the point count, enough for the individual-channel variant.
    std::vector<float> out(static_cast<std::size_t>(state.range(0)) * 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->ChannelGetData(
            channel, out.data(), flag | (individual ? kDataFftIndividual : 0)));
    }
    engine->Free();
    std::filesystem::remove(file);
}
BENCHMARK(BM_ChannelGetDataFft)
    ->ArgNames({"points", "individual"})
    ->Args({512, 0})
    ->Args({2048, 0})
    ->Args({2048, 1});

// One second of 44.1 kHz stereo through N peaking bands (the player's equalizer has ten).
void BM_EqualizerPerSecondOfAudio(benchmark::State& state) {
    const auto bands = static_cast<std::size_t>(state.range(0));
    const std::vector<float> source = StereoSine(kRate, 440, 0.5F);
    std::vector<float> block(source.size());
    std::vector<TPeakingEq> eq(bands);
    for (std::size_t i = 0; i < bands; ++i) {
        // Centers are 31.25 × 2^i + 80 Hz: 111.25 Hz for band 0 and 16,080 Hz for band 9. The
        // third parameter alternates between +6 and -6.
        eq[i].SetParameters(
            {static_cast<float>(31.25 * std::pow(2.0, static_cast<double>(i))) + 80.0F, 12.0F,
             (i % 2 == 0) ? 6.0F : -6.0F});
    }
    // Twenty untimed passes per band let parameter smoothing settle, so timing sees steady-state
    // filters.
    for (auto& band : eq) { // glide in once, outside the measurement
        for (int i = 0; i < 20; ++i) {
            block = source;
            band.Process(block, 2, kRate);
        }
    }
    for (auto _ : state) {
        // The source is restored untimed, so each iteration filters the same one-second block.
        state.PauseTiming();
        block = source;
        state.ResumeTiming();
        for (auto& band : eq) {
            band.Process(block, 2, kRate);
        }
        benchmark::ClobberMemory();
    }
    // Items are frames: 44,100 per iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRate);
}
BENCHMARK(BM_EqualizerPerSecondOfAudio)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_ReverbPerSecondOfAudio(benchmark::State& state) {
    const std::vector<float> source = StereoSine(kRate, 440, 0.5F);
    std::vector<float> block(source.size());
    TReverb reverb;
    // Reverb parameters are fixed, so iterations differ only in the reverb's internal state.
    reverb.SetParameters({0.0F, -10.0F, 1000.0F, 0.5F});
    for (auto _ : state) {
        state.PauseTiming();
        block = source;
        state.ResumeTiming();
        reverb.Process(block, 2, kRate);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRate);
}
BENCHMARK(BM_ReverbPerSecondOfAudio)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
