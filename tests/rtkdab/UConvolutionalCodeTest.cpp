#include "rtkdab/UConvolutionalCode.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

std::vector<std::uint8_t> RandomBits(std::size_t count, std::mt19937& rng) {
    std::vector<std::uint8_t> bits(count);
    for (auto& bit : bits) {
        bit = static_cast<std::uint8_t>(rng() & 1U);
    }
    return bits;
}

// Bits as a demodulator would give them: +amplitude for 0, -amplitude for 1, Gaussian noise,
// clipped to the int8 range.
std::vector<TSoftBit> Soften(std::span<const std::uint8_t> bits, double amplitude, double sigma,
                             std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<TSoftBit> soft(bits.size());
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const double value = (bits[i] != 0 ? -amplitude : amplitude) + noise(rng);
        soft[i] = static_cast<TSoftBit>(std::clamp(std::lround(value), -127L, 127L));
    }
    return soft;
}

std::size_t Differences(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        count += a[i] != b[i] ? 1 : 0;
    }
    return count;
}

} // namespace

// A single 1 shows each generator's taps, delay 0 first: 133, 171, 145, 133 (octal).
TEST(ConvolutionalCode, ImpulseResponseIsTheGenerators) {
    const std::vector<std::uint8_t> impulse = {1};
    const auto coded = ConvolutionalEncode(impulse);
    ASSERT_EQ(coded.size(), 4u * 7u);
    const std::array<unsigned, 4> octal = {0133, 0171, 0145, 0133};
    for (std::size_t k = 0; k < 4; ++k) {
        unsigned taps = 0;
        for (std::size_t delay = 0; delay < 7; ++delay) {
            taps = (taps << 1) | coded[4 * delay + k];
        }
        EXPECT_EQ(taps, octal[k]) << "generator " << k;
    }
}

TEST(ConvolutionalCode, ViterbiCorrectsNoisyMotherCode) {
    std::mt19937 rng(7);
    TViterbiDecoder decoder;
    for (const double sigma : {0.0, 40.0}) {
        const auto bits = RandomBits(3000, rng);
        const auto soft = Soften(ConvolutionalEncode(bits), 40.0, sigma, rng);
        std::vector<std::uint8_t> decoded(bits.size());
        decoder.Decode(soft, decoded);
        EXPECT_EQ(Differences(bits, decoded), 0u) << "sigma " << sigma;
    }
}

// The punctured codes of the FIC and of strong and weak sub-channels, depunctured by the map.
TEST(ConvolutionalCode, ViterbiCorrectsPuncturedCodes) {
    std::mt19937 rng(11);
    TViterbiDecoder decoder;
    struct TCase {
        const char* Name;
        TPuncturePlan Plan;
        double Sigma;
    };
    const auto plan = [](TSubChannelOrg org) { return SubChannelCoding(org)->Plan; };
    const std::vector<TCase> cases = {
        {"FIC", FicPuncturePlan(), 25.0},
        {"UEP 128 kbit/s level 3", plan({0, 0, 96, false, 35, 0, 0}), 25.0},
        {"UEP 32 kbit/s level 5", plan({0, 0, 16, false, 0, 0, 0}), 14.0},
        {"EEP 1-A 48 kbit/s", plan({0, 0, 72, true, 0, 0, 0}), 25.0},
        {"EEP 4-A 32 kbit/s", plan({0, 0, 16, true, 0, 0, 3}), 14.0},
        {"EEP 2-A 8 kbit/s", plan({0, 0, 8, true, 0, 0, 1}), 20.0},
        {"EEP 4-B 64 kbit/s", plan({0, 0, 30, true, 0, 1, 3}), 12.0},
    };
    for (const auto& c : cases) {
        const auto bits = RandomBits(static_cast<std::size_t>(c.Plan.InfoBits()), rng);
        const auto sent = Puncture(c.Plan, ConvolutionalEncode(bits));
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(c.Plan.CodedBits())) << c.Name;
        auto received = Soften(sent, 40.0, c.Sigma, rng);
        received[received.size() / 2] = static_cast<TSoftBit>(-received[received.size() / 2]);
        std::vector<TSoftBit> mother(4 * (bits.size() + 6), 0);
        const auto map = PunctureMap(c.Plan);
        for (std::size_t i = 0; i < map.size(); ++i) {
            mother[map[i]] = received[i];
        }
        std::vector<std::uint8_t> decoded(bits.size());
        decoder.Decode(mother, decoded);
        EXPECT_EQ(Differences(bits, decoded), 0u) << c.Name;
    }
}
