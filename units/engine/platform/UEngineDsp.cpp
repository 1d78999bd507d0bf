/*
 * Runs the engine's per-channel effects over interleaved float frames and computes magnitude
 * spectra. The peaking EQ and the reverb each keep filter state between calls, so one instance
 * must see one stream's blocks in order. Both act on the first two channels only and leave any
 * others untouched, and each rebuilds what depends on the rate when the rate passed to Process
 * changes. TSpectrum keeps its av_tx plan, aligned buffers and Hann window across calls and
 * rebuilds them only when the sample count changes.
 */
#include "engine/platform/UEngineDsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace {

// Parameters glide once per block of this many frames; at 48 kHz going from 0 to +6 dB takes 24
// steps of 0.25 dB, so 1536 frames, about 32 ms.
constexpr std::size_t kGlideFrames = 64;
constexpr float kMaxGainStep = 0.25F; // dB per glide step

// Moves current toward target by at most step and never past it: Approach(5.9, 6, 0.25) gives 6,
// and Approach(0, 6, 0.25) gives 0.25.
float Approach(float current, float target, float step) {
    if (current < target) {
        return std::min(current + step, target);
    }
    return std::max(current - step, target);
}

// Decibels to linear amplitude: -6 dB gives about 0.501, and 0 dB gives exactly 1.
float DbToGain(float db) {
    return std::pow(10.0F, db / 20.0F);
}

} // namespace

// Input is clipped before scaling, so 1.5 gives 32767 and -1.0 gives -32767.
std::int16_t FloatToS16(float value) {
    const float scaled = std::clamp(value, -1.0F, 1.0F) * 32767.0F;
    return static_cast<std::int16_t>(std::lrint(scaled));
}

// Peaking biquad coefficients for FCurrent, normalised by a0. The centre stays between 10 Hz and
// 0.45 of the rate, so w0 stays below pi. The bandwidth in semitones is clamped to 1..36 and
// divided by 12 into octaves. With a = 10^(gain/40), gain 0 gives a = 1 and a unity filter. FRate
// records the rate these coefficients match, which Process compares against.
void TPeakingEq::UpdateCoefficients(std::uint32_t rate) {
    FRate = rate;
    const double nyquistGuard = 0.45 * rate;
    const double centre = std::clamp(static_cast<double>(FCurrent.Center), 10.0, nyquistGuard);
    const double w0 = 2.0 * std::numbers::pi * centre / rate;
    const double octaves = std::clamp(static_cast<double>(FCurrent.Bandwidth), 1.0, 36.0) / 12.0;
    const double a = std::pow(10.0, FCurrent.Gain / 40.0);
    const double alpha =
        std::sin(w0) * std::sinh(std::numbers::ln2 / 2.0 * octaves * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha / a;
    FB0 = (1.0 + alpha * a) / a0;
    FB1 = -2.0 * std::cos(w0) / a0;
    FB2 = (1.0 - alpha * a) / a0;
    // Both equal -2·cos(w0)/a0, so one value serves the feed-forward and the feedback tap.
    FA1 = FB1;
    FA2 = (1.0 - alpha / a) / a0;
}

void TPeakingEq::Process(std::span<float> frames, std::uint32_t chans, std::uint32_t rate) {
    if (chans == 0 || rate == 0) {
        return;
    }
    // First block: start from the target centre and width but at 0 dB, so the band glides in
    // instead of switching on.
    if (!FPrimed) {
        FCurrent = FTarget;
        FCurrent.Gain = 0.0F; // a new band fades in from flat
        FPrimed = true;
        UpdateCoefficients(rate);
    }
    const std::size_t count = frames.size() / chans;
    const std::uint32_t used = std::min<std::uint32_t>(chans, 2);
    // A change of parameters or rate updates the coefficients once per block, stepping the centre
    // by at least 1 Hz or 3 % and the width by 0.5.
    for (std::size_t start = 0; start < count; start += kGlideFrames) {
        const bool moving = FCurrent.Gain != FTarget.Gain || FCurrent.Center != FTarget.Center ||
                            FCurrent.Bandwidth != FTarget.Bandwidth;
        if (moving || rate != FRate) {
            FCurrent.Gain = Approach(FCurrent.Gain, FTarget.Gain, kMaxGainStep);
            // Centre and width move in ratio steps of about 3 %.
            FCurrent.Center =
                Approach(FCurrent.Center, FTarget.Center, std::max(1.0F, FCurrent.Center * 0.03F));
            FCurrent.Bandwidth = Approach(FCurrent.Bandwidth, FTarget.Bandwidth, 0.5F);
            UpdateCoefficients(rate);
        }
        // Flat blocks skip the filter entirely, so its state keeps the values left by the last
        // filtered block.
        if (FCurrent.Gain == 0.0F && FTarget.Gain == 0.0F) {
            continue; // flat: leave the samples untouched
        }
        const std::size_t end = std::min(count, start + kGlideFrames);
        // Only the first two channels have filter state; channels beyond them pass through.
        for (std::uint32_t c = 0; c < used; ++c) {
            double z1 = FState[c][0];
            double z2 = FState[c][1];
            for (std::size_t i = start; i < end; ++i) {
                float& sample = frames[i * chans + c];
                const double x = sample;
                // Transposed direct form II: z1 and z2 carry the delayed terms from sample to
                // sample, and through FState across calls.
                const double y = FB0 * x + z1;
                z1 = FB1 * x - FA1 * y + z2;
                z2 = FB2 * x - FA2 * y;
                sample = static_cast<float>(y);
            }
            FState[c][0] = z1;
            FState[c][1] = z2;
        }
    }
}

// Sizes each comb and all-pass line for the rate: at 44100 Hz the 29.7 ms comb gets 1309 + 1 =
// 1310 samples, and the right channel's lines are 2.3 % longer. New lines are zeroed, so a rate
// change drops any tail still ringing.
void TReverb::Prepare(std::uint32_t rate) {
    FRate = rate;
    static constexpr std::array<double, 4> kCombMs{29.7, 37.1, 41.1, 43.7};
    static constexpr std::array<double, 2> kAllPassMs{5.0, 1.7};
    for (std::size_t c = 0; c < 2; ++c) {
        const double spread = c == 0 ? 1.0 : 1.023; // decorrelate left and right
        for (std::size_t i = 0; i < kCombMs.size(); ++i) {
            FCombs[c][i] = TLine{std::vector<float>(
                static_cast<std::size_t>(kCombMs[i] * spread * rate / 1000.0) + 1, 0.0F)};
        }
        for (std::size_t i = 0; i < kAllPassMs.size(); ++i) {
            FAllPasses[c][i] = TLine{std::vector<float>(
                static_cast<std::size_t>(kAllPassMs[i] * spread * rate / 1000.0) + 1, 0.0F)};
        }
    }
}

void TReverb::Process(std::span<float> frames, std::uint32_t chans, std::uint32_t rate) {
    if (chans == 0 || rate == 0) {
        return;
    }
    if (rate != FRate) {
        Prepare(rate);
    }
    // A mix at or below -96 dB counts as silence; otherwise it becomes a linear gain, so -6 dB
    // gives about 0.5.
    const float targetWet = FParams.ReverbMix <= -96.0F ? 0.0F : DbToGain(FParams.ReverbMix);
    // Once the wet gain has faded out, only the input gain is applied and the delay lines are not
    // advanced.
    if (targetWet == 0.0F && FWetGain < 1e-5F) {
        FWetGain = 0.0F;
        const float inGain = DbToGain(FParams.InGain);
        if (inGain != 1.0F) {
            for (float& sample : frames) {
                sample *= inGain;
            }
        }
        return; // dry only: the delay lines stay idle and cost nothing
    }
    const float inGain = DbToGain(FParams.InGain);
    const double timeMs = std::clamp(static_cast<double>(FParams.ReverbTime), 1.0, 3000.0);
    // A HighFreqRTRatio near 1 means little damping of the comb feedback; the ratio is kept within
    // 0.001..0.999.
    const float damping = 1.0F - std::clamp(FParams.HighFreqRTRatio, 0.001F, 0.999F);
    const std::size_t count = frames.size() / chans;
    const std::uint32_t used = std::min<std::uint32_t>(chans, 2);
    // The wet gain moves by 20/rate per frame, so a swing from 0 to 1 takes rate/20 frames: 2400
    // at 48 kHz, about 50 ms.
    const float wetStep = 1.0F / static_cast<float>(rate) * 20.0F; // about 50 ms full swing
    for (std::size_t i = 0; i < count; ++i) {
        FWetGain = Approach(FWetGain, targetWet, wetStep);
        for (std::uint32_t c = 0; c < used; ++c) {
            float& sample = frames[i * chans + c];
            const float input = sample * inGain;
            float wet = 0.0F;
            for (TLine& comb : FCombs[c]) {
                // The delay in ms comes from the line's length: 1310 samples at 44100 Hz is about
                // 29.7 ms. With a reverb time of 1000 ms, the feedback below is 10^(-3·29.7/1000),
                // about 0.81.
                const double delayMs = 1000.0 * comb.Buffer.size() / rate;
                // Feedback for a 60 dB decay over the reverb time.
                const auto feedback = static_cast<float>(std::pow(10.0, -3.0 * delayMs / timeMs));
                const float out = comb.Buffer[comb.Index];
                // One-pole low-pass in the feedback path: higher damping keeps more of the
                // previous filter value, dulling the tail's highs.
                comb.Filter = out * (1.0F - damping * 0.4F) + comb.Filter * damping * 0.4F;
                comb.Buffer[comb.Index] = input + comb.Filter * feedback;
                comb.Index = (comb.Index + 1) % comb.Buffer.size();
                wet += out;
            }
            // Averages the four combs before the two all-passes, which run in series with gain
            // 0.5.
            wet *= 0.25F;
            for (TLine& pass : FAllPasses[c]) {
                const float delayed = pass.Buffer[pass.Index];
                const float out = -wet + delayed;
                pass.Buffer[pass.Index] = wet + delayed * 0.5F;
                pass.Index = (pass.Index + 1) % pass.Buffer.size();
                wet = out;
            }
            // The dry part keeps the input gain; the wet part is scaled by the gliding wet gain.
            sample = input + wet * FWetGain;
        }
    }
}

// Owns the av_tx plan and its buffers; the deleters free them through libavutil, and av_tx_uninit
// takes the context's address.
struct TSpectrum::TImpl {
    struct TTxFree {
        void operator()(AVTXContext* tx) const { av_tx_uninit(&tx); }
    };
    struct TAvFree {
        void operator()(AVComplexFloat* p) const { av_free(p); }
    };
    using TBuffer = std::unique_ptr<AVComplexFloat, TAvFree>;
    std::unique_ptr<AVTXContext, TTxFree> Tx;
    av_tx_fn Fn = nullptr;
    std::size_t Size = 0;
    // av_tx's SIMD code needs the alignment av_malloc gives; a std::vector's may fall short.
    TBuffer In, Out;
    std::vector<float> Window;
};

TSpectrum::TSpectrum() : FImpl(std::make_unique<TImpl>()) {}
TSpectrum::~TSpectrum() = default;

bool TSpectrum::Magnitudes(std::span<const float> samples, std::span<float> out, bool window) {
    const std::size_t n = samples.size();
    // Rejects sizes outside 256..8192, sizes that are not a power of two (n & (n-1) is nonzero for
    // those), and an output too small for n/2 bins.
    if (n < 256 || n > 8192 || (n & (n - 1)) != 0 || out.size() < n / 2) {
        return false;
    }
    TImpl& impl = *FImpl;
    // Plan, buffers and window are rebuilt only when n changes; if allocation fails, Size is reset
    // to 0 so the next call retries.
    if (impl.Size != n) {
        AVTXContext* tx = nullptr;
        const float scale = 1.0F;
        if (av_tx_init(&tx, &impl.Fn, AV_TX_FLOAT_FFT, 0, static_cast<int>(n), &scale, 0) < 0) {
            return false;
        }
        impl.Tx.reset(tx);
        impl.In.reset(static_cast<AVComplexFloat*>(av_calloc(n, sizeof(AVComplexFloat))));
        impl.Out.reset(static_cast<AVComplexFloat*>(av_calloc(n, sizeof(AVComplexFloat))));
        if (!impl.In || !impl.Out) {
            impl.Size = 0;
            return false;
        }
        impl.Size = n;
        impl.Window.resize(n);
        // Periodic Hann window (dividing by n, not n-1), whose mean is 0.5.
        for (std::size_t i = 0; i < n; ++i) {
            impl.Window[i] = 0.5F - 0.5F * std::cos(2.0F * std::numbers::pi_v<float> * i / n);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        impl.In.get()[i] = {samples[i] * (window ? impl.Window[i] : 1.0F), 0.0F};
    }
    impl.Fn(impl.Tx.get(), impl.Out.get(), impl.In.get(), sizeof(AVComplexFloat));
    // A sine of amplitude A gives |X| = A·N/2 times the window's mean (0.5 for Hann).
    const float scale = (window ? 4.0F : 2.0F) / static_cast<float>(n);
    // Only the first n/2 bins are written; for real input the others mirror them.
    for (std::size_t k = 0; k < n / 2; ++k) {
        out[k] = std::hypot(impl.Out.get()[k].re, impl.Out.get()[k].im) * scale;
    }
    return true;
}
