/*
 * Times three TColorHelper routines on a synthetic picture: picking a best colour, blurring in
 * place, and making a blurred copy. Each picture is built outside the timed loop from a fixed
 * seed, so every run sees the same pixels. The benchmark arguments set the picture size for
 * CalcBestColor and the integer parameters for the two blurs.
 */
#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>

#include "visuals/UColorHelper.h"

namespace {

// A picture like a station logo or artist photo: smooth colour gradients with some noise.
TPixelBuffer MakePicture(std::int32_t width, std::int32_t height) {
    TPixelBuffer picture(width, height);
    std::mt19937 random(3);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Noise runs from 0 to 31. Red therefore peaks at 199 + 31 = 230, green at 180 and
            // blue at 80 + 93 = 173, so the 0xFF masks never cut a value here.
            const auto noise = static_cast<std::uint32_t>(random() & 0x1F);
            const std::uint32_t r = (x * 200 / width + noise) & 0xFF;
            const std::uint32_t g = (y * 150 / height + noise) & 0xFF;
            const std::uint32_t b = (80 + noise * 3) & 0xFF;
            picture.At(x, y) = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    return picture;
}

void CalcBestColor(benchmark::State& state) {
    const TPixelBuffer picture(MakePicture(static_cast<std::int32_t>(state.range(0)),
                                           static_cast<std::int32_t>(state.range(1))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(TColorHelper::CalcBestColor(&picture));
    }
}
BENCHMARK(CalcBestColor)->Args({736, 254})->Args({1000, 1000})->Unit(benchmark::kMicrosecond);

void FastBlurRadius10(benchmark::State& state) {
    const TPixelBuffer source = MakePicture(100, 50);
    // The same buffer is blurred again on every iteration, so every pass after the first works on
    // pixels that are already blurred.
    TPixelBuffer picture = source;
    for (auto _ : state) {
        TColorHelper::FastBlur(picture, 10, static_cast<std::int32_t>(state.range(0)));
        benchmark::DoNotOptimize(picture.Pixels.data());
    }
}
BENCHMARK(FastBlurRadius10)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

void CreateBlurredImage(benchmark::State& state) {
    const TPixelBuffer picture = MakePicture(1000, 500);
    for (auto _ : state) {
        const TPixelBuffer blurred =
            TColorHelper::createBlurredImage(picture, static_cast<std::int32_t>(state.range(0)),
                                             static_cast<std::int32_t>(state.range(1)));
        benchmark::DoNotOptimize(blurred.Pixels.data());
    }
}
BENCHMARK(CreateBlurredImage)->Args({10, 10})->Args({21, 4})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
