#include "rtkdab/UOfdmDemodulator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/DabFixture.h"
#include "tunelark-dab-modulate/UChannelSimulator.h"
#include "tunelark-dab-modulate/UOfdmModulator.h"

namespace {

using TSentFrame = THardFrameBits;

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
    std::vector<TSentFrame> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(RandomFrameBits(random));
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
    {
        // A reflector moving at 10 Hz of Doppler on a weak signal: the channel changes within a
        // frame, which a frame-wide channel estimate cannot follow (6.7 % errors where
        // symbol-to-symbol differences leave 4.6 %).
        auto options = Options(12.f);
        options.Echoes = {{100, -3.f, 10.f}};
        cases.push_back({"MovingEcho", options, 0.055});
    }
    {
        // Everything at once, as a cheap stick far from the transmitter meets it.
        auto options = Options(15.f);
        options.FrequencyOffsetHz = -48'000.f;
        options.SampleRateOffsetPpm = 80.f;
        options.Echoes = {{300, -3.f}};
        options.QuantiseFullScale = 0.5f;
        options.DcOffset = {0.03f, 0.02f};
        cases.push_back({"Combined15dB", options, 0.03});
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

// Bit error rate and soft-bit calibration under white noise alone.
struct TNoiseRun {
    double BitErrorRate = 1.0;
    int FirstSentIndex = -1;
    float MeasuredSnrDb = 0.f;
    // Per band of |soft|: decisions and wrong decisions.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Bands;
};

TNoiseRun RunNoise(float snrDb, int frames) {
    const auto sent = RandomFrames(frames, 23);
    const auto result = RunLink(Modulate(sent), Options(snrDb), 100'000);
    TNoiseRun run;
    run.Bands.resize(8);
    std::uint64_t errors = 0;
    std::uint64_t bits = 0;
    for (const auto& frame : result.Frames) {
        const auto score = Score(frame, sent);
        if (run.FirstSentIndex < 0) {
            run.FirstSentIndex = score.SentIndex;
        }
        const auto& bitsSent = sent[static_cast<std::size_t>(score.SentIndex)];
        const auto tally = [&run](const std::vector<TSoftBit>& soft,
                                  const std::vector<std::uint8_t>& truth) {
            for (std::size_t i = 0; i < truth.size(); ++i) {
                auto& band =
                    run.Bands[static_cast<std::size_t>(std::abs(static_cast<int>(soft[i])) / 16)];
                ++band.first;
                band.second += ((soft[i] < 0) != (truth[i] == 1) || soft[i] == 0) ? 1 : 0;
            }
        };
        tally(frame.Fic, bitsSent.Fic);
        tally(frame.Msc, bitsSent.Msc);
        errors += score.Errors;
        bits += static_cast<std::uint64_t>(kFrameBits);
    }
    if (bits > 0) {
        run.BitErrorRate = static_cast<double>(errors) / static_cast<double>(bits);
    }
    run.MeasuredSnrDb = result.Status.SnrDb;
    return run;
}

TEST(TOfdmDemodulatorTest, ErrorsFallAsTheSignalToNoiseRatioRises) {
    double previous = 1.0;
    for (const float snr : {3.f, 5.f, 8.f, 12.f}) {
        const auto run = RunNoise(snr, 4);
        EXPECT_EQ(run.FirstSentIndex, 1) << snr << " dB: lock within the first whole frame";
        EXPECT_LT(run.BitErrorRate, previous) << snr << " dB";
        EXPECT_NEAR(run.MeasuredSnrDb, snr, 0.5f);
        previous = run.BitErrorRate;
    }
    // At 5 dB per carrier about one bit in twelve is wrong before decoding (one in ten with
    // symbol-to-symbol differences alone).
    EXPECT_LT(RunNoise(5.f, 3).BitErrorRate, 0.09);
}

TEST(TOfdmDemodulatorTest, SoftBitsAreCalibratedLogLikelihoodRatios) {
    // A decision of size s is wrong with probability 1 / (1 + e^(s / kSoftBitsPerLlr)): the
    // decoder weighs the bits right only if that holds, within a factor of two.
    const auto run = RunNoise(5.f, 3);
    for (std::size_t band = 0; band + 1 < run.Bands.size(); ++band) {
        const auto [count, wrong] = run.Bands[band];
        if (count < 20'000 || wrong < 200) {
            continue;
        }
        const double middle =
            (static_cast<double>(band) * 16.0 + 8.0) / TOfdmDemodulator::kSoftBitsPerLlr;
        const double expected = 1.0 / (1.0 + std::exp(middle));
        const double seen = static_cast<double>(wrong) / static_cast<double>(count);
        EXPECT_GT(seen, expected / 2.0) << "band " << band;
        EXPECT_LT(seen, expected * 2.0) << "band " << band;
    }
}

// Pushes `samples` in pieces and returns how many had gone in when NoSignal was first set.
std::optional<std::uint64_t> SamplesUntilNoSignal(TOfdmDemodulator& demodulator,
                                                  const std::vector<TIqSample>& samples) {
    std::uint64_t pushed = 0;
    for (std::size_t position = 0; position < samples.size(); position += 8192) {
        const std::size_t length = std::min<std::size_t>(8192, samples.size() - position);
        demodulator.Push(std::span(samples).subspan(position, length));
        pushed += length;
        if (demodulator.Status().NoSignal) {
            return pushed;
        }
    }
    return std::nullopt;
}

TEST(TOfdmDemodulatorTest, EmptyOrGarbageInputReportsNoSignalWithinAHundredFiftyMilliseconds) {
    std::mt19937 random(5);
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> uniform(-1e6f, 1e6f);
    std::vector<TIqSample> noise(400'000);
    std::vector<TIqSample> zeros(400'000);
    std::vector<TIqSample> garbage(400'000);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = {normal(random), normal(random)};
        garbage[i] = {uniform(random), uniform(random)};
        if (i % 1000 == 0) {
            garbage[i] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()};
        }
    }
    // Bursts with gaps the length of a null symbol: dips without a phase reference after them.
    std::vector<TIqSample> bursts(noise);
    for (std::size_t start = 50'000; start + kOfdmNullLength < bursts.size(); start += 60'000) {
        std::fill_n(bursts.begin() + static_cast<std::ptrdiff_t>(start), kOfdmNullLength,
                    TIqSample{});
    }
    for (const auto* input : {&noise, &zeros, &garbage, &bursts}) {
        int frames = 0;
        TOfdmDemodulator demodulator([&frames](const TFrameBits&) { ++frames; });
        const auto when = SamplesUntilNoSignal(demodulator, *input);
        ASSERT_TRUE(when.has_value());
        EXPECT_LE(*when, 307'200u + 8192u);
        EXPECT_EQ(frames, 0);
        EXPECT_FALSE(demodulator.Status().Synced);
    }
}

TEST(TOfdmDemodulatorTest, StreamEndingMidFrameThenResumingLosesNothing) {
    const auto sent = RandomFrames(5, 31);
    const auto signal = Modulate(sent);
    std::vector<int> indices;
    TOfdmDemodulator demodulator([&](const TFrameBits& bits) {
        indices.push_back(Score({bits.Fic, bits.Msc, 0}, sent).SentIndex);
    });
    // Stop in the middle of frame 2's data symbols: only frame 1 is complete with the next
    // phase reference.
    const std::size_t cut = 2 * kOfdmFrameLength + 90'000;
    demodulator.Push(std::span(signal).first(cut));
    EXPECT_EQ(indices, std::vector<int>{1});
    demodulator.Push(std::span(signal).subspan(cut));
    EXPECT_EQ(indices, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(demodulator.Status().Frames, 3u);
}

TEST(TOfdmDemodulatorTest, ResetForgetsTheSyncAndLocksAgain) {
    const auto sent = RandomFrames(4, 41);
    const auto signal = Modulate(sent);
    int frames = 0;
    TOfdmDemodulator demodulator([&frames](const TFrameBits&) { ++frames; });
    demodulator.Push(signal);
    EXPECT_EQ(frames, 2);
    demodulator.Reset();
    EXPECT_EQ(demodulator.Status().Frames, 0u);
    EXPECT_FALSE(demodulator.Status().Synced);
    demodulator.Push(signal);
    EXPECT_EQ(frames, 4);
    EXPECT_TRUE(demodulator.Status().Synced);
}

TEST(TOfdmDemodulatorTest, LosesSyncWhenTheSignalGoesAway) {
    const auto signal = Modulate(RandomFrames(3, 43));
    TOfdmDemodulator demodulator([](const TFrameBits&) {});
    demodulator.Push(signal);
    ASSERT_TRUE(demodulator.Status().Synced);
    std::mt19937 random(9);
    std::normal_distribution<float> normal(0.f, 0.01f);
    std::vector<TIqSample> noise(5 * kOfdmFrameLength);
    for (auto& sample : noise) {
        sample = {normal(random), normal(random)};
    }
    // Huge values and NaNs where the next frames should be: decided without crashing.
    auto spoilt = Modulate(RandomFrames(2, 44));
    for (std::size_t i = 0; i < spoilt.size(); ++i) {
        spoilt[i] *= 1e9f;
        if (i % 777 == 0) {
            spoilt[i] = {std::numeric_limits<float>::quiet_NaN(), 1e30f};
        }
    }
    demodulator.Push(spoilt);
    EXPECT_TRUE(std::isfinite(demodulator.Status().SnrDb));
    const auto framesBefore = demodulator.Status().Frames;
    demodulator.Push(noise);
    EXPECT_FALSE(demodulator.Status().Synced);
    EXPECT_TRUE(demodulator.Status().NoSignal);
    EXPECT_LE(demodulator.Status().Frames, framesBefore + 1);
}

} // namespace
