#include "rtkdab/UOfdmDemodulator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tunelark-dab-modulate/UChannelSimulator.h"
#include "tunelark-dab-modulate/UOfdmModulator.h"

namespace {

struct TSentFrame {
    std::vector<std::uint8_t> Fic;
    std::vector<std::uint8_t> Msc;
};

struct TReceivedFrame {
    std::vector<TSoftBit> Fic;
    std::vector<TSoftBit> Msc;
    std::uint64_t SamplesPushed; // when the frame came out
};

struct TLinkResult {
    std::vector<TReceivedFrame> Frames;
    TOfdmStatus Status;
    std::uint64_t Samples = 0; // samples the demodulator received
};

struct TFrameScore {
    int SentIndex = -1;
    std::uint64_t Errors = 0;
    double WrongSoftMean = 0.0; // mean |soft| of the wrong decisions
    double RightSoftMean = 0.0;
};

std::vector<TSentFrame> RandomFrames(int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::bernoulli_distribution bit;
    std::vector<TSentFrame> frames(static_cast<std::size_t>(count));
    for (auto& frame : frames) {
        frame.Fic.resize(kFicBitsPerFrame);
        frame.Msc.resize(kMscBitsPerFrame);
        for (auto& b : frame.Fic) {
            b = bit(random) ? 1 : 0;
        }
        for (auto& b : frame.Msc) {
            b = bit(random) ? 1 : 0;
        }
    }
    return frames;
}

std::vector<TIqSample> Modulate(const std::vector<TSentFrame>& frames) {
    TOfdmModulator modulator;
    std::vector<TIqSample> signal;
    for (const auto& frame : frames) {
        EXPECT_TRUE(modulator.Modulate(frame.Fic, frame.Msc, signal));
    }
    return signal;
}

// Sends the signal through the channel and the demodulator in uneven pieces, as a stick's
// driver delivers them. `skip` samples of the start are cut off, so the receiver starts
// mid-frame.
TLinkResult RunLink(const std::vector<TIqSample>& signal, const TChannelOptions& options,
                    std::size_t skip = 0) {
    TLinkResult result;
    TOfdmDemodulator demodulator([&result](const TFrameBits& bits) {
        result.Frames.push_back({bits.Fic, bits.Msc, result.Samples});
    });
    TChannelSimulator channel(options);
    std::vector<TIqSample> received;
    const std::size_t pieces[] = {16384, 997, 65536, 262144, 5};
    std::size_t position = skip;
    for (std::size_t i = 0; position < signal.size(); ++i) {
        const std::size_t length =
            std::min(pieces[i % std::size(pieces)], signal.size() - position);
        received.clear();
        channel.Process(std::span(signal).subspan(position, length), received);
        position += length;
        demodulator.Push(received);
        result.Samples += received.size();
    }
    result.Status = demodulator.Status();
    return result;
}

TFrameScore Score(const TReceivedFrame& received, const std::vector<TSentFrame>& sent) {
    TFrameScore best;
    const auto errorsIn = [](const std::vector<TSoftBit>& soft,
                             const std::vector<std::uint8_t>& bits, TFrameScore& score,
                             double& wrongSum, double& rightSum) {
        for (std::size_t i = 0; i < bits.size(); ++i) {
            const bool wrong = (soft[i] <= 0) != (bits[i] == 1) || soft[i] == 0;
            (wrong ? wrongSum : rightSum) += std::abs(static_cast<int>(soft[i]));
            score.Errors += wrong ? 1 : 0;
        }
    };
    for (std::size_t index = 0; index < sent.size(); ++index) {
        TFrameScore score;
        score.SentIndex = static_cast<int>(index);
        double wrongSum = 0.0;
        double rightSum = 0.0;
        errorsIn(received.Fic, sent[index].Fic, score, wrongSum, rightSum);
        errorsIn(received.Msc, sent[index].Msc, score, wrongSum, rightSum);
        const double bits = kFicBitsPerFrame + kMscBitsPerFrame;
        score.WrongSoftMean = score.Errors ? wrongSum / static_cast<double>(score.Errors) : 0.0;
        score.RightSoftMean = rightSum / (bits - static_cast<double>(score.Errors));
        if (best.SentIndex < 0 || score.Errors < best.Errors) {
            best = score;
        }
    }
    return best;
}

constexpr double kFrameBits = kFicBitsPerFrame + kMscBitsPerFrame;

struct TChannelCase {
    std::string Name;
    TChannelOptions Options;
    double MaxBitErrorRate; // over every frame after the first good one
};

std::string Signed(float value) {
    return std::string(value < 0 ? "Minus" : "Plus") +
           std::to_string(static_cast<int>(std::abs(value)));
}

TChannelOptions Options(float snrDb) {
    TChannelOptions options;
    options.SnrDb = snrDb;
    return options;
}

std::vector<TChannelCase> ChannelCases() {
    std::vector<TChannelCase> cases;
    cases.push_back({"Clean30dB", Options(30.f), 0.0});
    for (const float offset : {-50'000.f, -23'400.f, 37'900.f, 50'000.f}) {
        auto options = Options(30.f);
        options.FrequencyOffsetHz = offset;
        cases.push_back({"CarrierOffset" + Signed(offset), options, 0.0});
    }
    for (const float ppm : {-100.f, 100.f}) {
        auto options = Options(30.f);
        options.SampleRateOffsetPpm = ppm;
        options.FrequencyOffsetHz = 1234.f;
        cases.push_back({"SampleRateOffset" + Signed(ppm) + "ppm", options, 1e-5});
    }
    {
        // Equal-strength echo at the edge of the guard interval: the carriers in its notches
        // are lost, the others clean.
        auto options = Options(30.f);
        options.Echoes = {{500, 0.f}};
        cases.push_back({"Echo500Samples0dB", options, 0.03});
    }
    {
        auto options = Options(30.f);
        options.QuantiseFullScale = 0.5f;
        options.DcOffset = {0.04f, -0.03f};
        options.FrequencyOffsetHz = 15'000.f;
        cases.push_back({"EightBitClippedWithDc", options, 1e-4});
    }
    return cases;
}

class TOfdmChannelTest : public ::testing::TestWithParam<TChannelCase> {};

TEST_P(TOfdmChannelTest, DecisionsMatchTheSentBitsFromTheFirstWholeFrame) {
    const auto& channelCase = GetParam();
    const auto sent = RandomFrames(5, 11);
    const auto signal = Modulate(sent);
    // The stream starts 40,000 samples into the first frame: frame 1 is the first whole one.
    const auto result = RunLink(signal, channelCase.Options, 40'000);
    ASSERT_GE(result.Frames.size(), 3u);
    std::uint64_t errors = 0;
    std::uint64_t bits = 0;
    int expectedIndex = -1;
    for (const auto& frame : result.Frames) {
        const auto score = Score(frame, sent);
        if (expectedIndex < 0) {
            // Lock within the first whole frame, whatever the offsets.
            EXPECT_EQ(score.SentIndex, 1) << channelCase.Name;
            expectedIndex = score.SentIndex;
        }
        EXPECT_EQ(score.SentIndex, expectedIndex) << "frames come in order, none skipped";
        ++expectedIndex;
        errors += score.Errors;
        bits += static_cast<std::uint64_t>(kFrameBits);
        if (score.Errors > 0) {
            // Wrong decisions are the unsure ones.
            EXPECT_LT(score.WrongSoftMean, 0.5 * score.RightSoftMean) << channelCase.Name;
        }
    }
    const double rate = static_cast<double>(errors) / static_cast<double>(bits);
    EXPECT_LE(rate, channelCase.MaxBitErrorRate) << channelCase.Name << ": " << errors << " errors";
    EXPECT_TRUE(result.Status.Synced);
    EXPECT_FALSE(result.Status.NoSignal);
    EXPECT_NEAR(result.Status.FrequencyOffsetHz, channelCase.Options.FrequencyOffsetHz, 5.f);
    EXPECT_NEAR(result.Status.SampleRateOffsetPpm, channelCase.Options.SampleRateOffsetPpm, 3.f);
}

INSTANTIATE_TEST_SUITE_P(Channels, TOfdmChannelTest, ::testing::ValuesIn(ChannelCases()),
                         [](const auto& testInfo) { return testInfo.param.Name; });

} // namespace
