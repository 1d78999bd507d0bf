#include "tunelark-dab-modulate/UChannelSimulator.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "support/DabFixture.h"
#include "tunelark-dab-modulate/UOfdmModulator.h"

namespace {

std::vector<TIqSample> Frame() {
    std::mt19937 random(8);
    const auto [fic, msc] = RandomFrameBits(random);
    TOfdmModulator modulator;
    std::vector<TIqSample> out;
    EXPECT_TRUE(modulator.Modulate(fic, msc, out));
    return out;
}

std::vector<TIqSample> Spoil(const TChannelOptions& options, const std::vector<TIqSample>& in,
                             std::size_t piece) {
    TChannelSimulator channel(options);
    std::vector<TIqSample> out;
    for (std::size_t position = 0; position < in.size(); position += piece) {
        channel.Process(std::span(in).subspan(position, std::min(piece, in.size() - position)),
                        out);
    }
    return out;
}

TEST(TChannelSimulatorTest, OutputDoesNotDependOnHowTheInputIsSplit) {
    TChannelOptions options;
    options.Echoes = {{37, -3.f}, {300, -10.f}};
    options.SnrDb = 10.f;
    options.FrequencyOffsetHz = 12'345.f;
    options.SampleRateOffsetPpm = -73.f;
    options.DcOffset = {0.01f, 0.02f};
    options.QuantiseFullScale = 0.6f;
    const auto in = Frame();
    const auto whole = Spoil(options, in, in.size());
    const auto pieces = Spoil(options, in, 1001);
    EXPECT_EQ(whole, pieces);
}

TEST(TChannelSimulatorTest, NoiseMatchesTheRatioInTheEnsembleBand) {
    const auto in = Frame();
    for (const float snr : {0.f, 10.f, 25.f}) {
        TChannelOptions options;
        options.SnrDb = snr;
        const auto out = Spoil(options, in, 65536);
        ASSERT_EQ(out.size(), in.size());
        double signal = 0.0;
        double noise = 0.0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            signal += std::norm(in[i]);
            noise += std::norm(out[i] - in[i]);
        }
        // White noise: three quarters of it falls in the 1.536 MHz of the ensemble.
        EXPECT_NEAR(10.0 * std::log10(signal / (0.75 * noise)), snr, 0.1);
    }
}

TEST(TChannelSimulatorTest, SampleClockOffsetResamplesFaithfully) {
    // A tone well inside the band, sampled by a clock 100 ppm fast: more samples, same tone.
    constexpr double kCycles = 0.3; // per input sample
    std::vector<TIqSample> in(200'000);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = std::polar(
            1.f, static_cast<float>(2.0 * M_PI * std::fmod(kCycles * static_cast<double>(i), 1.0)));
    }
    TChannelOptions options;
    options.SampleRateOffsetPpm = 100.f;
    const auto out = Spoil(options, in, 4096);
    EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(in.size()) * 1.0001, 40.0);
    double error = 0.0;
    for (std::size_t m = 100; m + 100 < out.size(); ++m) {
        const double time = static_cast<double>(m) / 1.0001;
        const auto expected = std::polar(1.0, 2.0 * M_PI * std::fmod(kCycles * time, 1.0));
        error += std::norm(std::complex<double>(out[m]) - expected);
    }
    EXPECT_LT(10.0 * std::log10(error / static_cast<double>(out.size() - 200)), -40.0);
}

TEST(TChannelSimulatorTest, EchoOffsetDcAndQuantisation) {
    std::vector<TIqSample> impulse(1000);
    impulse[10] = {0.5f, 0.f};
    TChannelOptions echo;
    echo.Echoes = {{200, -6.f}};
    const auto echoed = Spoil(echo, impulse, 1000);
    EXPECT_NEAR(echoed[10].real(), 0.5f, 1e-6f);
    EXPECT_NEAR(echoed[210].real(), 0.5f * std::pow(10.f, -6.f / 20.f), 1e-6f);

    std::vector<TIqSample> constant(1000, TIqSample{0.1f, 0.f});
    TChannelOptions offset;
    offset.FrequencyOffsetHz = 2048.f; // a turn every 1000 samples
    const auto turned = Spoil(offset, constant, 1000);
    EXPECT_LT(std::abs(turned[250] - TIqSample{0.f, 0.1f}), 1e-5f);

    TChannelOptions stick;
    stick.DcOffset = {0.05f, 0.f};
    stick.QuantiseFullScale = 0.5f;
    std::vector<TIqSample> levels{{0.1f, -0.2f}, {2.f, -2.f}};
    const auto sampled = Spoil(stick, levels, 2);
    const float step = 0.5f / 127.5f;
    // On the 8-bit grid (offset 127.5 codes), DC added, clipped at full scale.
    EXPECT_NEAR(sampled[0].real(), 0.15f, step / 2);
    EXPECT_NEAR(std::fmod(sampled[0].real() / step + 0.5f + 1000.f, 1.f), 0.f, 1e-3f);
    EXPECT_FLOAT_EQ(sampled[1].real(), 0.5f);
    EXPECT_FLOAT_EQ(sampled[1].imag(), -0.5f);
}

} // namespace
