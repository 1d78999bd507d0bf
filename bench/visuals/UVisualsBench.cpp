#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <vector>

#include "visuals/URenderVisuals.h"

// Frame time of each visual mode at the main window's 736 × 254, drawn the way the render thread
// draws them: clear (except the spectrogram), then the mode's drawing from fresh input.

namespace {

// A busy spectrum: a falling slope with peaks, changing every frame so nothing is cached.
std::vector<float> MakeSpectrum(int frame) {
    std::vector<float> fft(kVisualsFftBins);
    for (std::size_t k = 1; k < fft.size(); ++k) {
        const float wobble = 1.0F + 0.5F * std::sin(static_cast<float>(k + frame) * 0.1F);
        fft[k] = 0.05F * wobble / static_cast<float>(k);
    }
    fft[23 + frame % 5] = 0.5F;
    fft[300] = 0.02F;
    return fft;
}

// Loud stereo music-like PCM: two sines, so the waveform has long vertical runs.
std::vector<std::int16_t> MakeSamples() {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(kVisualsWidth));
    for (std::size_t n = 0; n < pcm.size(); ++n) {
        const double t = static_cast<double>(n / 2);
        pcm[n] = static_cast<std::int16_t>(16000.0 * std::sin(t * 0.09) + 12000.0 * std::sin(t));
    }
    return pcm;
}

void Waveform(benchmark::State& state) {
    const TSpectrumPalette palette = MakeSpectrumPalette();
    const std::vector<std::int16_t> samples = MakeSamples();
    TPixelBuffer frame(kVisualsWidth, kVisualsHeight);
    for (auto _ : state) {
        ClearFrame(frame);
        DrawWaveform(frame, palette, samples);
        benchmark::DoNotOptimize(frame.Pixels.data());
    }
}
BENCHMARK(Waveform)->Unit(benchmark::kMicrosecond);

void Fft(benchmark::State& state) {
    const TSpectrumPalette palette = MakeSpectrumPalette();
    const std::vector<float> fft = MakeSpectrum(0);
    TPixelBuffer frame(kVisualsWidth, kVisualsHeight);
    for (auto _ : state) {
        ClearFrame(frame);
        DrawFFT(frame, palette, fft);
        benchmark::DoNotOptimize(frame.Pixels.data());
    }
}
BENCHMARK(Fft)->Unit(benchmark::kMicrosecond);

void Logarithmic(benchmark::State& state) {
    const TSpectrumPalette palette = MakeSpectrumPalette();
    const std::vector<float> fft = MakeSpectrum(0);
    TPixelBuffer frame(kVisualsWidth, kVisualsHeight);
    for (auto _ : state) {
        ClearFrame(frame);
        DrawLogarithmic(frame, palette, fft);
        benchmark::DoNotOptimize(frame.Pixels.data());
    }
}
BENCHMARK(Logarithmic)->Unit(benchmark::kMicrosecond);

void Spectrogram(benchmark::State& state) {
    const TSpectrumPalette palette = MakeSpectrumPalette();
    const std::vector<float> fft = MakeSpectrum(0);
    TPixelBuffer frame(kVisualsWidth, kVisualsHeight, kEmptyFrameColor);
    std::uint32_t pos = 0;
    for (auto _ : state) {
        pos = Draw3d(frame, palette, fft, pos);
        benchmark::DoNotOptimize(frame.Pixels.data());
    }
}
BENCHMARK(Spectrogram)->Unit(benchmark::kMicrosecond);

void Fluid(benchmark::State& state) {
    TFluid fluid(1, [] { return std::int64_t{0}; });
    TPixelBuffer frame(kVisualsWidth, kVisualsHeight);
    std::vector<std::vector<float>> spectra;
    for (int i = 0; i < 16; ++i) {
        spectra.push_back(MakeSpectrum(i * 7));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        fluid.process(spectra[i++ % spectra.size()]);
        fluid.Render(frame);
        benchmark::DoNotOptimize(frame.Pixels.data());
    }
}
BENCHMARK(Fluid)->Unit(benchmark::kMicrosecond);

// The copy of a finished frame that the render thread makes for the UI thread.
void FrameHandOverCopy(benchmark::State& state) {
    const TPixelBuffer frame(kVisualsWidth, kVisualsHeight, kEmptyFrameColor);
    TPixelBuffer copy(kVisualsWidth, kVisualsHeight);
    for (auto _ : state) {
        copy.Pixels.assign(frame.Pixels.begin(), frame.Pixels.end());
        benchmark::DoNotOptimize(copy.Pixels.data());
    }
}
BENCHMARK(FrameHandOverCopy)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
