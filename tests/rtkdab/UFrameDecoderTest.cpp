#include "rtkdab/UFrameDecoder.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <random>

#include "core/UCrc.h"
#include "rtkdab/UEtiParser.h"
#include "rtkdab/UEtiWriter.h"
#include "support/DabFixture.h"
#include "tunelark-dab-modulate/UEtiEncoder.h"

namespace {

// What the tests compare of an ETI frame: its FIBs and each sub-channel's header and data.
struct TEtiContent {
    std::vector<std::uint8_t> Fic;
    std::map<int, TEtiSubChannel> Headers;
    std::map<int, std::vector<std::uint8_t>> Data;
};

TEtiContent ContentOf(const TEtiFrame& frame) {
    TEtiContent content;
    content.Fic.assign(frame.Fic.begin(), frame.Fic.end());
    for (const auto& sub : frame.SubChannels) {
        content.Headers[sub.SubChId] = sub;
        content.Headers[sub.SubChId].Data = {};
        content.Data[sub.SubChId].assign(sub.Data.begin(), sub.Data.end());
    }
    return content;
}

// The air between the coder and the decoder: hard bits as soft values of +-40 with Gaussian
// noise, and a few bits turned over.
std::vector<TSoftBit> OverTheAir(std::span<const std::uint8_t> bits, std::mt19937& rng,
                                 double sigma, int flips) {
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<TSoftBit> soft(bits.size());
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const double value = (bits[i] != 0 ? -40.0 : 40.0) + noise(rng);
        soft[i] = static_cast<TSoftBit>(std::clamp(std::lround(value), -127L, 127L));
    }
    std::uniform_int_distribution<std::size_t> where(0, bits.size() - 1);
    for (int i = 0; i < flips; ++i) {
        const auto at = where(rng);
        soft[at] = bits[at] != 0 ? TSoftBit{40} : TSoftBit{-40};
    }
    return soft;
}

struct TRun {
    std::vector<TEtiContent> Input;
    std::vector<TEtiContent> Output;
    TDecoderStats Stats;
};

// Codes a recording, sends it over a noisy channel and decodes it again.
TRun RoundTrip(const std::vector<std::uint8_t>& eti,
               std::optional<std::set<std::uint8_t>> wanted = std::nullopt) {
    TRun run;
    std::mt19937 rng(2024);
    TFrameDecoder decoder([&](std::span<const std::uint8_t> frame) {
        EXPECT_EQ(frame.size(), kEtiFrameSize);
        const auto parsed = ParseEtiFrame(frame);
        EXPECT_TRUE(parsed && parsed->MainStreamCrcOk);
        run.Output.push_back(parsed ? ContentOf(*parsed) : TEtiContent{});
    });
    decoder.SetSubChannels(std::move(wanted));
    TEtiEncoder encoder;
    for (std::size_t i = 0; (i + 1) * kEtiFrameSize <= eti.size(); ++i) {
        const auto frame = std::span(eti).subspan(i * kEtiFrameSize, kEtiFrameSize);
        run.Input.push_back(ContentOf(*ParseEtiFrame(frame)));
        if (const auto bits = encoder.Push(frame)) {
            EXPECT_EQ(bits->Fic.size(), static_cast<std::size_t>(kFicBitsPerFrame));
            EXPECT_EQ(bits->Msc.size(), static_cast<std::size_t>(kMscBitsPerFrame));
            decoder.Decode(
                {OverTheAir(bits->Fic, rng, 11.0, 4), OverTheAir(bits->Msc, rng, 11.0, 40)});
        }
    }
    run.Stats = decoder.Stats();
    return run;
}

constexpr std::size_t kDelay = kTimeInterleaveDepth - 1;

} // namespace

// The seam between the two directions: every FIB comes back in its own frame, every
// sub-channel's bytes 15 CIFs later, under the header the recording gave it.
TEST(FrameDecoder, RecordingsSurviveCodingAndANoisyChannel) {
    for (const auto& name : {kEnsembleA, kEnsembleB}) {
        SCOPED_TRACE(name);
        const auto run = RoundTrip(ReadFile(DabFixture(name)));
        ASSERT_EQ(run.Output.size(), run.Input.size() / 4 * 4);
        EXPECT_EQ(run.Stats.Cifs, run.Output.size());
        EXPECT_EQ(run.Stats.Fibs, 3 * run.Output.size());
        EXPECT_EQ(run.Stats.FibCrcErrors, 0u);
        const auto& all = run.Input.front().Headers;
        std::size_t complete = 0;
        for (std::size_t k = 0; k < run.Output.size(); ++k) {
            const auto& out = run.Output[k];
            ASSERT_EQ(out.Fic, run.Input[k].Fic) << "frame " << k;
            // Nothing before 16 CIFs of history; then all, once FIG 0/1 has named them.
            if (k < kDelay) {
                EXPECT_TRUE(out.Data.empty());
                continue;
            }
            if (complete == 0 && out.Data.size() == all.size()) {
                complete = k;
            }
            if (complete == 0) {
                continue;
            }
            ASSERT_EQ(out.Data.size(), all.size()) << "frame " << k;
            const auto& in = run.Input[k - kDelay];
            for (const auto& [id, data] : out.Data) {
                ASSERT_TRUE(in.Data.contains(id));
                EXPECT_EQ(data, in.Data.at(id)) << "sub-channel " << id << " frame " << k;
                const auto& header = out.Headers.at(id);
                EXPECT_EQ(header.StartAddress, all.at(id).StartAddress);
                EXPECT_EQ(header.Tpl, all.at(id).Tpl);
                EXPECT_EQ(header.Stl, all.at(id).Stl);
            }
        }
        EXPECT_GT(complete, 0u);
        EXPECT_LT(complete, 100u);
    }
}

TEST(FrameDecoder, DecodesOnlyTheWantedSubChannels) {
    const auto eti = ReadFile(DabFixture(kEnsembleB));
    const std::vector<std::uint8_t> firstFrames(eti.begin(), eti.begin() + 120 * kEtiFrameSize);
    for (const auto& wanted : {std::set<std::uint8_t>{}, std::set<std::uint8_t>{52, 99}}) {
        const auto run = RoundTrip(firstFrames, wanted);
        ASSERT_EQ(run.Output.size(), 120u);
        for (std::size_t k = 0; k < run.Output.size(); ++k) {
            EXPECT_EQ(run.Output[k].Fic, run.Input[k].Fic);
            for (const auto& [id, data] : run.Output[k].Data) {
                EXPECT_TRUE(wanted.contains(static_cast<std::uint8_t>(id)));
                EXPECT_EQ(data, run.Input[k - kDelay].Data.at(id));
            }
        }
        EXPECT_EQ(run.Output.back().Data.size(), wanted.empty() ? 0u : 1u);
    }
}

namespace {

// A FIC whose first FIB names the given sub-channels in FIG 0/1 (short or long form).
std::vector<std::uint8_t> FicNaming(const std::vector<TSubChannelOrg>& orgs) {
    std::vector<std::uint8_t> fic(96, 0);
    std::vector<std::uint8_t> fig = {0x00, 0x01};
    for (const auto& org : orgs) {
        fig.push_back(static_cast<std::uint8_t>((org.Id << 2) | (org.StartCu >> 8)));
        fig.push_back(static_cast<std::uint8_t>(org.StartCu));
        if (org.LongForm) {
            fig.push_back(static_cast<std::uint8_t>(0x80 | (org.Option << 4) | (org.Level << 2) |
                                                    (org.SizeCu >> 8)));
            fig.push_back(static_cast<std::uint8_t>(org.SizeCu));
        } else {
            fig.push_back(org.UepIndex);
        }
    }
    fig[0] = static_cast<std::uint8_t>(fig.size() - 1);
    for (std::size_t fib = 0; fib < 3; ++fib) {
        auto* p = fic.data() + 32 * fib;
        std::fill(p, p + 30, 0xFF);
        if (fib == 0) {
            std::copy(fig.begin(), fig.end(), p);
        }
        const auto crc = kCrc16Ccitt.Compute(std::span<const std::uint8_t>(p, 30));
        p[30] = static_cast<std::uint8_t>(crc >> 8);
        p[31] = static_cast<std::uint8_t>(crc);
    }
    return fic;
}

} // namespace

// Sub-channel 7 moves and changes its protection at frame 60 while 9 stays: 7 starts afresh
// (absent until 16 CIFs of the new organisation have arrived), 9 goes on undisturbed.
TEST(FrameDecoder, ResetsASubChannelWhoseOrganisationChanges) {
    const TSubChannelOrg steady{9, 300, 27, true, 0, 1, 0}; // EEP 1-B, 32 kbit/s
    const TSubChannelOrg before{7, 10, 36, true, 0, 0, 2};  // EEP 3-A, 48 kbit/s
    const TSubChannelOrg after{7, 100, 24, false, 5, 0, 0}; // UEP 48 kbit/s, level 5
    std::mt19937 rng(5);
    std::vector<std::vector<std::uint8_t>> eti;
    std::vector<std::map<int, std::vector<std::uint8_t>>> sent;
    for (std::size_t k = 0; k < 120; ++k) {
        const auto& moving = k < 60 ? before : after;
        std::map<int, std::vector<std::uint8_t>> data;
        std::vector<TEtiSubChannel> subs;
        for (const auto* org : {&moving, &steady}) {
            const int bitRate = SubChannelCoding(*org)->BitRate;
            auto& bytes = data[org->Id];
            bytes.resize(static_cast<std::size_t>(bitRate * 3));
            for (auto& byte : bytes) {
                byte = static_cast<std::uint8_t>(rng());
            }
            subs.push_back({org->Id, org->StartCu, EtiTpl(*org),
                            static_cast<std::uint16_t>(bitRate * 3 / 8), bytes});
        }
        std::sort(subs.begin(), subs.end(),
                  [](const auto& a, const auto& b) { return a.StartAddress < b.StartAddress; });
        eti.emplace_back(kEtiFrameSize);
        const auto fic = FicNaming({moving, steady});
        ASSERT_EQ(WriteEtiFrame(static_cast<std::uint8_t>(k), fic, subs,
                                std::span<std::uint8_t, kEtiFrameSize>(eti.back())),
                  2u);
        sent.push_back(std::move(data));
    }
    std::vector<TEtiContent> out;
    TFrameDecoder decoder([&](std::span<const std::uint8_t> frame) {
        const auto parsed = ParseEtiFrame(frame);
        ASSERT_TRUE(parsed);
        out.push_back(ContentOf(*parsed));
    });
    TEtiEncoder encoder;
    for (const auto& frame : eti) {
        if (const auto bits = encoder.Push(frame)) {
            decoder.Decode(
                {OverTheAir(bits->Fic, rng, 8.0, 0), OverTheAir(bits->Msc, rng, 8.0, 0)});
        }
    }
    ASSERT_EQ(out.size(), 120u);
    for (std::size_t k = kDelay; k < out.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "frame " << k);
        EXPECT_EQ(out[k].Data.at(9), sent[k - kDelay].at(9));
        const bool gone = k >= 60 && k < 60 + kDelay;
        ASSERT_EQ(out[k].Data.contains(7), !gone);
        if (!gone) {
            EXPECT_EQ(out[k].Data.at(7), sent[k - kDelay].at(7));
            EXPECT_EQ(out[k].Headers.at(7).StartAddress, k < 60 ? 10 : 100);
            EXPECT_EQ(out[k].Headers.at(7).Tpl, k < 60 ? 0x22 : 0x14);
        }
    }
}

namespace {

// A FIB of random FIG 0/1 entries (random forms, sizes and addresses) with a good CRC.
void HostileFib(std::uint8_t* fib, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::size_t pos = 0;
    while (pos < 26) {
        const std::size_t length = std::min<std::size_t>(1 + byte(rng) % 12, 29 - pos);
        fib[pos] = static_cast<std::uint8_t>(byte(rng) % 4 == 0 ? byte(rng) : length);
        fib[pos + 1] = byte(rng) % 3 == 0 ? static_cast<std::uint8_t>(byte(rng)) : 0x01;
        for (std::size_t i = 2; i <= length; ++i) {
            fib[pos + i] = static_cast<std::uint8_t>(byte(rng));
        }
        pos += 1 + length;
    }
    for (; pos < 30; ++pos) {
        fib[pos] = 0xFF;
    }
    const auto crc = kCrc16Ccitt.Compute(std::span<const std::uint8_t>(fib, 30));
    fib[30] = static_cast<std::uint8_t>(crc >> 8);
    fib[31] = static_cast<std::uint8_t>(crc);
}

} // namespace

// Noise and FIBs that describe overlapping, oversized or undecodable sub-channels: every frame
// handed on still parses, and nothing crashes.
TEST(FrameDecoder, SurvivesNoiseAndHostileFibs) {
    std::mt19937 rng(99);
    std::size_t frames = 0;
    std::size_t mostSubChannels = 0;
    TFrameDecoder decoder([&](std::span<const std::uint8_t> frame) {
        ++frames;
        const auto parsed = ParseEtiFrame(frame);
        ASSERT_TRUE(parsed);
        mostSubChannels = std::max(mostSubChannels, parsed->SubChannels.size());
    });
    std::uniform_int_distribution<int> soft(-127, 127);
    TFrameBits noise{std::vector<TSoftBit>(kFicBitsPerFrame),
                     std::vector<TSoftBit>(kMscBitsPerFrame)};
    for (int i = 0; i < 5; ++i) {
        for (auto& bit : noise.Fic) {
            bit = static_cast<TSoftBit>(soft(rng));
        }
        for (auto& bit : noise.Msc) {
            bit = static_cast<TSoftBit>(soft(rng));
        }
        decoder.Decode(noise);
    }
    decoder.Decode({}); // a frame of the wrong size is ignored
    EXPECT_EQ(frames, 20u);

    // A real frame whose FIBs are replaced by garbage FIG 0/1 with good CRCs.
    const auto eti = ReadFile(DabFixture(kEnsembleA));
    std::vector<std::uint8_t> frame(eti.begin(), eti.begin() + kEtiFrameSize);
    const auto parsed = ParseEtiFrame(frame);
    const auto ficAt = static_cast<std::size_t>(parsed->Fic.data() - frame.data());
    TEtiEncoder encoder;
    for (int i = 0; i < 4 * 30; ++i) {
        for (std::size_t fib = 0; fib < 3; ++fib) {
            HostileFib(frame.data() + ficAt + 32 * fib, rng);
        }
        std::span<std::uint8_t> mst(frame.data() + ficAt, 1200);
        const auto crc = kCrc16Ccitt.Compute(mst);
        frame[ficAt + 1200] = static_cast<std::uint8_t>(crc >> 8);
        frame[ficAt + 1201] = static_cast<std::uint8_t>(crc);
        if (const auto bits = encoder.Push(frame)) {
            TFrameBits clean;
            for (const auto bit : bits->Fic) {
                clean.Fic.push_back(bit != 0 ? -60 : 60);
            }
            for (const auto bit : bits->Msc) {
                clean.Msc.push_back(bit != 0 ? -60 : 60);
            }
            decoder.Decode(clean);
        }
    }
    EXPECT_EQ(frames, 20u + 120u);
    // The garbage named sub-channels, which were decoded as far as the frame holds them.
    EXPECT_GT(mostSubChannels, 3u);
}
