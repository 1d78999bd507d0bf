// The whole receiver on our transmitter's signal: recording -> channel coder -> OFDM modulator
// -> channel -> TDabReceiver -> ETI frames, compared with the recording that went in.

#include "rtkdab/UDabReceiver.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rtkdab/UEtiParser.h"
#include "rtkdab/USubChannel.h"
#include "support/DabFixture.h"
#include "tunelark-dab-modulate/UChannelSimulator.h"
#include "tunelark-dab-modulate/UEtiEncoder.h"
#include "tunelark-dab-modulate/UOfdmModulator.h"

namespace {

// A sub-channel's data reach the ETI frame 15 CIFs after the FIBs sent with them.
constexpr std::size_t kDelay = kTimeInterleaveDepth - 1;

struct TEtiContent {
    std::vector<std::uint8_t> Fic;
    std::map<int, std::vector<std::uint8_t>> Data;
};

TEtiContent ContentOf(std::span<const std::uint8_t> frame) {
    TEtiContent content;
    const auto parsed = ParseEtiFrame(frame);
    if (!parsed) {
        return content;
    }
    content.Fic.assign(parsed->Fic.begin(), parsed->Fic.end());
    for (const auto& sub : parsed->SubChannels) {
        content.Data[sub.SubChId].assign(sub.Data.begin(), sub.Data.end());
    }
    return content;
}

std::vector<TEtiContent> Recording(std::size_t frames) {
    const auto eti = ReadFile(DabFixture(kEnsembleA));
    std::vector<TEtiContent> contents;
    for (std::size_t at = 0; at + kEtiFrameSize <= eti.size() && contents.size() < frames;
         at += kEtiFrameSize) {
        contents.push_back(ContentOf(std::span(eti).subspan(at, kEtiFrameSize)));
    }
    return contents;
}

struct TReception {
    std::vector<TEtiContent> Frames;
    TReceiverStats Stats;
};

// Sends the first `frames` ETI frames of recording A over the air and returns what the
// receiver made of them, fed in the uneven pieces a stick's driver delivers. The stream is cut
// `cutSamples` before its end, so it may end in the middle of a frame.
TReception Receive(std::size_t frames, const TChannelOptions& channel, std::size_t cutSamples = 0) {
    const auto eti = ReadFile(DabFixture(kEnsembleA));
    TReception reception;
    TDabReceiver receiver([&reception](std::span<const std::uint8_t> frame) {
        EXPECT_EQ(frame.size(), kEtiFrameSize);
        reception.Frames.push_back(ContentOf(frame));
    });
    // Modulated, spoilt and pushed a transmission frame at a time: a whole recording at once
    // would be a few hundred megabytes.
    const std::size_t whole = std::min(frames, eti.size() / kEtiFrameSize) / kCifsPerFrame;
    const std::size_t end =
        whole * kOfdmFrameLength - std::min(cutSamples, whole * kOfdmFrameLength);
    TEtiEncoder encoder;
    TOfdmModulator modulator;
    TChannelSimulator simulator(channel);
    std::vector<TIqSample> signal;
    std::vector<TIqSample> received;
    const std::size_t pieces[] = {16384, 997, 65536, 262144, 5};
    std::size_t piece = 0;
    std::size_t sent = 0;
    for (std::size_t i = 0; i < whole * kCifsPerFrame; ++i) {
        const auto bits = encoder.Push(std::span(eti).subspan(i * kEtiFrameSize, kEtiFrameSize));
        if (!bits) {
            continue;
        }
        signal.clear();
        EXPECT_TRUE(modulator.Modulate(bits->Fic, bits->Msc, signal));
        signal.resize(std::min(signal.size(), end - sent));
        sent += signal.size();
        received.clear();
        simulator.Process(signal, received);
        for (std::size_t position = 0; position < received.size(); ++piece) {
            const std::size_t length =
                std::min(pieces[piece % std::size(pieces)], received.size() - position);
            receiver.Push(std::span(received).subspan(position, length));
            position += length;
        }
    }
    reception.Stats = receiver.Stats();
    return reception;
}

// The index of the recording's frame that output frame 0 carries the FIBs of: the shift at
// which most FICs agree.
std::size_t Alignment(const std::vector<TEtiContent>& in, const std::vector<TEtiContent>& out) {
    std::size_t best = 0;
    std::size_t bestMatches = 0;
    for (std::size_t shift = 0; shift < in.size(); ++shift) {
        std::size_t matches = 0;
        for (std::size_t k = 0; k < out.size() && shift + k < in.size(); ++k) {
            matches += out[k].Fic == in[shift + k].Fic ? 1 : 0;
        }
        if (matches > bestMatches) {
            best = shift;
            bestMatches = matches;
        }
    }
    return best;
}

// The super frames a DAB+ sub-channel yields (Reed-Solomon corrected), from the frames whose
// data are complete, and how many could not be corrected.
struct TSuperframes {
    std::vector<std::vector<std::uint8_t>> Units;
    std::uint64_t Uncorrectable = 0;
};

TSuperframes SuperframesOf(const std::vector<TEtiContent>& frames, std::size_t first, int id) {
    TSuperframes result;
    std::optional<TSuperframeAssembler> assembler;
    for (std::size_t k = first; k < frames.size(); ++k) {
        const auto data = frames[k].Data.find(id);
        if (data == frames[k].Data.end()) {
            continue;
        }
        if (!assembler) {
            assembler.emplace(data->second.size());
        }
        assembler->Push(data->second, [&result](std::span<const std::uint8_t> unit) {
            result.Units.emplace_back(unit.begin(), unit.end());
        });
    }
    if (assembler) {
        result.Uncorrectable = assembler->Uncorrectable();
    }
    return result;
}

const int kDabPlusSubChannels[] = {5, 12, 33, 63};

TChannelOptions Snr(float db) {
    TChannelOptions options;
    options.SnrDb = db;
    return options;
}

} // namespace

// A clean signal gives back the recording byte for byte: every FIB in its own frame, every
// sub-channel's data 15 CIFs later, from the first transmission frame on but for the one the
// receiver holds back until the next phase reference.
TEST(DabReceiver, CleanSignalGivesBackTheRecordingByteForByte) {
    const auto in = Recording(SIZE_MAX);
    const auto out = Receive(in.size(), Snr(30.f));
    ASSERT_GE(out.Frames.size(), in.size() / 4 * 4 - 2 * kCifsPerFrame);
    const std::size_t shift = Alignment(in, out.Frames);
    EXPECT_LE(shift, static_cast<std::size_t>(kCifsPerFrame));
    EXPECT_EQ(out.Stats.Decoder.FibCrcErrors, 0u);
    std::size_t compared = 0;
    for (std::size_t k = 0; k < out.Frames.size(); ++k) {
        const auto& frame = out.Frames[k];
        ASSERT_EQ(frame.Fic, in[shift + k].Fic) << "frame " << k;
        if (k < kDelay || shift + k < kDelay) {
            continue;
        }
        // Once FIG 0/1 has named every sub-channel, all of them come, each identical.
        if (frame.Data.size() < in.front().Data.size()) {
            ASSERT_EQ(compared, 0u) << "a sub-channel went missing in frame " << k;
            continue;
        }
        for (const auto& [id, data] : in[shift + k - kDelay].Data) {
            ASSERT_TRUE(frame.Data.contains(id)) << "frame " << k;
            ASSERT_EQ(frame.Data.at(id), data) << "sub-channel " << id << " frame " << k;
        }
        ++compared;
    }
    EXPECT_GE(compared, out.Frames.size() - kDelay - 2 * kCifsPerFrame);
}

struct TChannelCase {
    std::string Name;
    TChannelOptions Options;
};

std::vector<TChannelCase> ChannelCases() {
    std::vector<TChannelCase> cases;
    for (const float hz : {-50'000.f, 50'000.f}) {
        auto options = Snr(20.f);
        options.FrequencyOffsetHz = hz;
        cases.push_back({hz < 0 ? "CarrierOffsetMinus50kHz" : "CarrierOffsetPlus50kHz", options});
    }
    for (const float ppm : {-100.f, 100.f}) {
        auto options = Snr(20.f);
        options.SampleRateOffsetPpm = ppm;
        options.FrequencyOffsetHz = 2'345.f;
        cases.push_back({ppm < 0 ? "SampleRateMinus100ppm" : "SampleRatePlus100ppm", options});
    }
    {
        // An echo as strong as the direct path near the end of the guard interval: the
        // carriers in its notches carry nothing, the code has to restore them.
        auto options = Snr(20.f);
        options.Echoes = {{500, 0.f}};
        cases.push_back({"Echo500Samples0dB", options});
    }
    {
        // A stick's 8 bits with the peaks clipped and its DC spike.
        auto options = Snr(20.f);
        options.QuantiseFullScale = 0.5f;
        options.DcOffset = {0.04f, -0.03f};
        options.FrequencyOffsetHz = 7'000.f;
        cases.push_back({"EightBitClippedWithDc", options});
    }
    return cases;
}

class TDabReceiverChannelTest : public ::testing::TestWithParam<TChannelCase> {};

// Through each channel the FIBs all pass their CRC and every DAB+ super frame comes out whole
// (Reed-Solomon corrected where needed), in order, with none lost after the first.
TEST_P(TDabReceiverChannelTest, FibsAndDabPlusAudioSurvive) {
    constexpr std::size_t kFrames = 160; // 3.8 s: 32 super frames
    const auto in = Recording(kFrames);
    const auto out = Receive(kFrames, GetParam().Options);
    ASSERT_GE(out.Frames.size(), kFrames - 4 * kCifsPerFrame);
    EXPECT_EQ(out.Stats.Decoder.FibCrcErrors, 0u);
    const std::size_t shift = Alignment(in, out.Frames);
    EXPECT_LE(shift, 2u * kCifsPerFrame);
    for (std::size_t k = 0; k < out.Frames.size(); ++k) {
        ASSERT_EQ(out.Frames[k].Fic, in[shift + k].Fic) << "frame " << k;
    }
    for (const int id : kDabPlusSubChannels) {
        SCOPED_TRACE("sub-channel " + std::to_string(id));
        const auto expected = SuperframesOf(in, 0, id).Units;
        const auto got = SuperframesOf(out.Frames, kDelay, id);
        EXPECT_EQ(got.Uncorrectable, 0u);
        ASSERT_GE(got.Units.size(), expected.size() - 6);
        const auto first = std::find(expected.begin(), expected.end(), got.Units.front());
        ASSERT_NE(first, expected.end());
        const auto index = static_cast<std::size_t>(first - expected.begin());
        for (std::size_t u = 0; u < got.Units.size(); ++u) {
            ASSERT_LT(index + u, expected.size());
            ASSERT_EQ(got.Units[u], expected[index + u]) << "super frame " << u;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, TDabReceiverChannelTest, ::testing::ValuesIn(ChannelCases()),
                         [](const auto& testInfo) { return testInfo.param.Name; });

// Noise alone: no frame, NoSignal, and Push returns.
TEST(DabReceiver, NoiseAloneGivesNoFrameAndNoSignal) {
    std::vector<TIqSample> noise(3 * kDabSampleRate);
    std::mt19937 random(5);
    std::normal_distribution<float> normal(0.f, 0.18f);
    for (auto& sample : noise) {
        sample = {normal(random), normal(random)};
    }
    std::size_t frames = 0;
    TDabReceiver receiver([&frames](std::span<const std::uint8_t>) { ++frames; });
    for (std::size_t at = 0; at < noise.size(); at += 65536) {
        receiver.Push(
            std::span(noise).subspan(at, std::min<std::size_t>(65536, noise.size() - at)));
    }
    EXPECT_EQ(frames, 0u);
    const auto stats = receiver.Stats();
    EXPECT_TRUE(stats.Ofdm.NoSignal);
    EXPECT_FALSE(stats.Ofdm.Synced);
    EXPECT_EQ(stats.Decoder.Cifs, 0u);
}

// A stream that stops in the middle of a frame: every frame before the one held back for the
// next phase reference comes out whole; the cut frame gives nothing half-decoded.
TEST(DabReceiver, StreamEndingMidFrameDeliversTheWholeFramesBeforeIt) {
    constexpr std::size_t kFrames = 40; // 10 transmission frames
    const auto in = Recording(kFrames);
    const auto out = Receive(kFrames, Snr(30.f), kOfdmFrameLength / 2);
    // Frames 0..7 whole; frame 8 waits for frame 9's phase reference, which was cut.
    EXPECT_GE(out.Frames.size(), 7u * kCifsPerFrame);
    EXPECT_LE(out.Frames.size(), 9u * kCifsPerFrame);
    EXPECT_EQ(out.Frames.size() % kCifsPerFrame, 0u);
    EXPECT_EQ(out.Stats.Decoder.FibCrcErrors, 0u);
    const std::size_t shift = Alignment(in, out.Frames);
    for (std::size_t k = 0; k < out.Frames.size(); ++k) {
        ASSERT_EQ(out.Frames[k].Fic, in[shift + k].Fic) << "frame " << k;
    }
}
