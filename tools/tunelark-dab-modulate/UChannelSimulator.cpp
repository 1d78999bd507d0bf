#include "tunelark-dab-modulate/UChannelSimulator.h"

#include <algorithm>
#include <cmath>

namespace {

double KaiserWindow(double x, double beta) {
    // x in -1..1; the zeroth-order Bessel function by its series.
    const auto bessel = [](double v) {
        double sum = 1.0;
        double term = 1.0;
        for (int k = 1; k < 30; ++k) {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    const double inside = std::max(0.0, 1.0 - x * x);
    return bessel(beta * std::sqrt(inside)) / bessel(beta);
}

} // namespace

TChannelSimulator::TChannelSimulator(TChannelOptions options)
    : FOptions(std::move(options)),
      FStep(1.0 / (1.0 + static_cast<double>(FOptions.SampleRateOffsetPpm) * 1e-6)),
      FWhole(kHalfTaps - 1), FRandom(FOptions.Seed) {
    int longest = 0;
    for (const auto& echo : FOptions.Echoes) {
        longest = std::max(longest, std::max(0, echo.DelaySamples));
    }
    FPaths.push_back({0, 1.f, 0.0});
    for (const auto& echo : FOptions.Echoes) {
        FPaths.push_back({static_cast<std::size_t>(std::max(0, echo.DelaySamples)),
                          std::pow(10.f, echo.GainDb / 20.f),
                          static_cast<double>(echo.DopplerHz) / kDabSampleRate});
    }
    FHistory.assign(static_cast<std::size_t>(longest), TIqSample{});
    if (FOptions.SnrDb) {
        // Uncorrelated paths add their powers; in-band noise is 3/4 of the white noise over
        // the 2.048 MHz sampled.
        double signal = 0.0;
        for (const auto& path : FPaths) {
            signal += static_cast<double>(FOptions.SignalPower * path.Gain * path.Gain);
        }
        const double noise = signal / (0.75 * std::pow(10.0, *FOptions.SnrDb / 10.0));
        FNoiseSigma = static_cast<float>(std::sqrt(noise / 2.0));
    }

    // The sampling instants start kHalfTaps - 1 samples in, after silence, so the first output
    // sample is the first input sample.
    FSpread.assign(static_cast<std::size_t>(kHalfTaps - 1), TIqSample{});
    FInterpolator.resize(static_cast<std::size_t>((kPhases + 1) * 2 * kHalfTaps));
    for (int phase = 0; phase <= kPhases; ++phase) {
        const double fraction = static_cast<double>(phase) / kPhases;
        for (int tap = 0; tap < 2 * kHalfTaps; ++tap) {
            // Tap t weighs the sample at offset t - (kHalfTaps - 1) from the integer instant.
            const double x = tap - (kHalfTaps - 1) - fraction;
            const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            FInterpolator[static_cast<std::size_t>(phase * 2 * kHalfTaps + tap)] =
                static_cast<float>(sinc * KaiserWindow(x / kHalfTaps, 7.0));
        }
    }
}

void TChannelSimulator::Process(std::span<const TIqSample> in, std::vector<TIqSample>& out) {
    // Echoes over the input with the tail of the previous call in front of it.
    const std::size_t history = FHistory.size();
    FScratch.assign(FHistory.begin(), FHistory.end());
    FScratch.insert(FScratch.end(), in.begin(), in.end());
    const std::size_t spreadStart = FSpread.size();
    FSpread.resize(spreadStart + in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        TIqSample sum{};
        for (const auto& path : FPaths) {
            TIqSample gain = path.Gain;
            if (path.TurnsPerSample != 0.0) {
                const double turns = path.TurnsPerSample * static_cast<double>(FSamplesIn + i);
                gain = std::polar(path.Gain,
                                  static_cast<float>(2.0 * M_PI * (turns - std::floor(turns))));
            }
            sum += gain * FScratch[history + i - path.Delay];
        }
        FSpread[spreadStart + i] = sum;
    }
    FSamplesIn += in.size();
    if (history > 0) {
        std::copy(FScratch.end() - static_cast<std::ptrdiff_t>(history), FScratch.end(),
                  FHistory.begin());
    }

    const float noiseSigma = FNoiseSigma;
    const double turnsPerSample =
        static_cast<double>(FOptions.FrequencyOffsetHz) / static_cast<double>(kDabSampleRate);
    const float fullScale = FOptions.QuantiseFullScale.value_or(1.f);

    // Resampling: each output instant between the integer samples interpolated by the table.
    // Without a clock offset the samples pass as they are, with no delay.
    const bool resample = FOptions.SampleRateOffsetPpm != 0.f;
    const auto available = static_cast<std::int64_t>(FSpread.size()) - (resample ? kHalfTaps : 0);
    while (FWhole < available) {
        TIqSample sample{};
        if (resample) {
            const auto phase = static_cast<std::size_t>(std::lround(FFraction * kPhases));
            const float* taps = &FInterpolator[phase * 2 * kHalfTaps];
            const auto first = static_cast<std::size_t>(FWhole - (kHalfTaps - 1));
            for (int tap = 0; tap < 2 * kHalfTaps; ++tap) {
                sample += FSpread[first + static_cast<std::size_t>(tap)] * taps[tap];
            }
        } else {
            sample = FSpread[static_cast<std::size_t>(FWhole)];
        }
        // Whole and fraction apart, so dropping consumed samples leaves the arithmetic alone.
        FFraction += FStep;
        const double carry = std::floor(FFraction);
        FWhole += static_cast<std::int64_t>(carry);
        FFraction -= carry;

        sample *= TIqSample(static_cast<float>(std::cos(2.0 * M_PI * FPhase)),
                            static_cast<float>(std::sin(2.0 * M_PI * FPhase)));
        FPhase += turnsPerSample;
        FPhase -= std::floor(FPhase);
        if (noiseSigma > 0.f) {
            sample += TIqSample(FNormal(FRandom) * noiseSigma, FNormal(FRandom) * noiseSigma);
        }
        sample += FOptions.DcOffset;
        if (FOptions.QuantiseFullScale) {
            const auto quantise = [fullScale](float v) {
                const float code =
                    std::clamp(std::round(v / fullScale * 127.5f + 127.5f), 0.f, 255.f);
                return (code - 127.5f) / 127.5f * fullScale;
            };
            sample = {quantise(sample.real()), quantise(sample.imag())};
        }
        out.push_back(sample);
    }

    // Keep what the next instants still need.
    const auto keepFrom = static_cast<std::ptrdiff_t>(FWhole) - (kHalfTaps - 1);
    if (keepFrom > 0) {
        FSpread.erase(FSpread.begin(), FSpread.begin() + keepFrom);
        FWhole -= keepFrom;
    }
}
