// The 2048-point complex FFT of the OFDM demodulator: FFTW's single-precision plan against
// FFmpeg's av_tx, measured on the same data so the receiver keeps the faster.

#include <benchmark/benchmark.h>
#include <complex>
#include <cstring>
#include <fftw3.h>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace {

constexpr int kSize = 2048;

void Fill(std::complex<float>* data) {
    std::mt19937 random(7);
    std::normal_distribution<float> normal;
    for (int i = 0; i < kSize; ++i) {
        data[i] = {normal(random), normal(random)};
    }
}

void Report(benchmark::State& state) {
    state.counters["FFT/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Fftw(benchmark::State& state) {
    auto* in = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kSize));
    auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kSize));
    const fftwf_plan plan =
        fftwf_plan_dft_1d(kSize, in, out, FFTW_FORWARD, static_cast<unsigned>(state.range(0)));
    Fill(reinterpret_cast<std::complex<float>*>(in));
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    Report(state);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_Fftw)->Arg(FFTW_ESTIMATE)->Arg(FFTW_MEASURE);

void BM_AvTx(benchmark::State& state) {
    AVTXContext* context = nullptr;
    av_tx_fn transform = nullptr;
    const float scale = 1.f;
    if (av_tx_init(&context, &transform, AV_TX_FLOAT_FFT, 0, kSize, &scale, 0) < 0) {
        state.SkipWithError("av_tx_init failed");
        return;
    }
    auto* in = static_cast<AVComplexFloat*>(av_malloc(sizeof(AVComplexFloat) * kSize));
    auto* out = static_cast<AVComplexFloat*>(av_malloc(sizeof(AVComplexFloat) * kSize));
    Fill(reinterpret_cast<std::complex<float>*>(in));
    for (auto _ : state) {
        transform(context, out, in, sizeof(AVComplexFloat));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    Report(state);
    av_tx_uninit(&context);
    av_free(in);
    av_free(out);
}
BENCHMARK(BM_AvTx);

} // namespace

BENCHMARK_MAIN();
