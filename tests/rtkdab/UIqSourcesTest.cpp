#include "rtkdab/UIqSources.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class IqFiles : public testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() /
               ("tunelark-iq-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }

    fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const auto file = FDir / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    fs::path FDir;
};

// Reads until the source ends or limit samples came.
std::vector<TIqSample> ReadAll(IIqSource& source, std::size_t limit = 1000) {
    std::vector<TIqSample> all;
    std::vector<TIqSample> buffer(3); // small reads cross the file's end in the middle
    while (all.size() < limit) {
        const auto n = source.Read(buffer);
        if (n < 0) {
            break;
        }
        all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    }
    return all;
}

std::vector<std::uint8_t> Floats(std::initializer_list<float> values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

} // namespace

TEST_F(IqFiles, EachFormatReadsToFullScaleAndDropsACutLastSample) {
    struct TCase {
        const char* Name;
        std::vector<std::uint8_t> Bytes; // three samples and a part of a fourth
    };
    const float inf = std::numeric_limits<float>::infinity();
    const TCase cases[] = {
        {"rec.u8", {255, 0, 127, 128, 191, 64, 7}},
        {"REC.S16", {0xFF, 0x7F, 0x01, 0x80, 0, 0, 0, 0, 0x00, 0x40, 0x00, 0xC0, 0x12, 0x34, 0x56}},
        {"rec.cf32",
         [&] {
             auto b = Floats({1.f, -1.f, 0.f, 0.f, 0.5f, -0.5f, 0.25f});
             auto nonFinite = Floats({inf, 0.f});
             b.insert(b.begin() + 16, nonFinite.begin(), nonFinite.end());
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TIqFileSource source(Write(c.Name, c.Bytes), false, false);
        const auto samples = ReadAll(source);
        const bool cf32 = std::string(c.Name) == "rec.cf32";
        ASSERT_EQ(samples.size(), cf32 ? 4u : 3u);
        EXPECT_NEAR(samples[0].real(), 1.f, 1e-6);
        EXPECT_NEAR(samples[0].imag(), -1.f, 1e-4);
        EXPECT_NEAR(std::abs(samples[1]), 0.f, 0.01f);
        EXPECT_NEAR(samples.back().real(), 0.5f, 0.01f);
        EXPECT_NEAR(samples.back().imag(), -0.5f, 0.01f);
        if (cf32) {
            EXPECT_EQ(samples[2], TIqSample(0.f, 0.f)); // an infinity reads as nothing
        }
        EXPECT_FALSE(source.Error().empty()); // ended, with a reason
    }
}

TEST_F(IqFiles, LoopingRestartsOnWholeSamplesAndEmptyOrMissingFilesEnd) {
    // Five bytes: two samples and a cut one, which must not shift the next round by a byte.
    TIqFileSource looped(Write("loop.u8", {255, 0, 0, 255, 9}), false, true);
    const auto samples = ReadAll(looped, 6);
    ASSERT_EQ(samples.size(), 6u);
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        EXPECT_EQ(samples[i], TIqSample(1.f, -1.f)) << i;
        EXPECT_EQ(samples[i + 1], TIqSample(-1.f, 1.f)) << i;
    }
    TIqFileSource empty(Write("empty.u8", {}), false, true);
    std::vector<TIqSample> buffer(4);
    EXPECT_EQ(empty.Read(buffer), -1);
    TIqFileSource missing(FDir / "missing.cf32", false, true);
    EXPECT_EQ(missing.Read(buffer), -1);
    EXPECT_NE(missing.Error().find("missing.cf32"), std::string::npos);
}

TEST_F(IqFiles, PacedRecordingsPlayAtTheSampleRate) {
    // A fifth of a second of samples takes about that long paced, and no time unpaced.
    const std::vector<std::uint8_t> bytes(kDabSampleRate / 5 * 2, 128);
    const auto file = Write("fifth.u8", bytes);
    for (const bool paced : {false, true}) {
        TIqFileSource source(file, paced, false);
        const auto start = std::chrono::steady_clock::now();
        std::vector<TIqSample> buffer(kDabSampleRate / 40);
        std::size_t total = 0;
        for (std::int64_t n = 0; (n = source.Read(buffer)) >= 0;) {
            total += static_cast<std::size_t>(n);
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(total, bytes.size() / 2);
        if (paced) {
            EXPECT_GE(took, std::chrono::milliseconds(150));
        }
    }
}

TEST(SampleQueue, KeepsPairsAcrossOddPiecesAndDropsTheOldestWhenFull) {
    TSampleQueue queue(8);
    std::vector<TIqSample> out(8);
    EXPECT_EQ(queue.Pop(out, std::chrono::milliseconds(1)), 0);
    const std::uint8_t bytes[] = {255, 0, 0};
    queue.Push(bytes);          // one sample and the first half of the next
    queue.Push({bytes + 1, 1}); // its second half
    ASSERT_EQ(queue.Pop(out, std::chrono::milliseconds(1)), 2);
    EXPECT_EQ(out[0], TIqSample(1.f, -1.f));
    EXPECT_EQ(out[1], TIqSample(-1.f, -1.f));

    const std::uint8_t old[] = {0, 0, 0, 0, 0, 0};
    const std::uint8_t young[] = {255, 255, 255, 255, 255, 255};
    queue.Push(old);
    queue.Push(young); // 12 bytes > 8: the old block goes
    EXPECT_EQ(queue.Dropped(), 3u);
    ASSERT_EQ(queue.Pop(out, std::chrono::milliseconds(1)), 3);
    EXPECT_EQ(out[0], TIqSample(1.f, 1.f));

    // After a retune, what is queued and the next samples pushed are of the old frequency.
    queue.Push(old);
    queue.Clear(2);
    queue.Push(old);
    queue.Push(young);
    ASSERT_EQ(queue.Pop(out, std::chrono::milliseconds(1)), 4);
    EXPECT_EQ(out[0], TIqSample(-1.f, -1.f));
    EXPECT_EQ(out[1], TIqSample(1.f, 1.f));

    queue.Push(old);
    queue.Finish("unplugged");
    EXPECT_EQ(queue.Pop(out, std::chrono::milliseconds(1)), 3); // what came before the end
    EXPECT_EQ(queue.Pop(out, std::chrono::milliseconds(1)), -1);
    EXPECT_EQ(queue.Error(), "unplugged");
}

TEST(GainControl, StepsDownWhileClippingUpWhileQuietAndHoldsInBetween) {
    TGainControl agc({0, 90, 200, 300, 400, 496});
    const int start = agc.Gain();
    EXPECT_EQ(start, 300);
    // A window of samples at a given level; every 100th sample also hits the rails when asked.
    const auto window = [](std::uint8_t low, std::uint8_t high, bool clip) {
        std::vector<std::uint8_t> bytes(TGainControl::kAgcWindow * 2);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = (i % 2 == 0) ? low : high;
            if (clip && i % 200 == 0) {
                bytes[i] = 255;
            }
        }
        return bytes;
    };
    const auto loud = window(100, 160, true);
    auto change = agc.Measure(loud);
    ASSERT_TRUE(change);
    EXPECT_EQ(*change, 200);
    // The samples right after a change are skipped while the tuner settles.
    EXPECT_FALSE(agc.Measure(loud));
    EXPECT_EQ(agc.Measure(loud), 90);
    EXPECT_EQ(agc.Measure(loud), std::nullopt); // settling
    EXPECT_EQ(agc.Measure(loud), 0);
    EXPECT_EQ(agc.Measure(loud), std::nullopt);
    EXPECT_EQ(agc.Measure(loud), std::nullopt); // nothing lower

    const auto quiet = window(125, 131, false);
    EXPECT_EQ(agc.Measure(quiet), 90);
    const auto fine = window(100, 155, false); // about a quarter of full scale, unclipped
    EXPECT_EQ(agc.Measure(fine), std::nullopt);
    EXPECT_EQ(agc.Measure(fine), std::nullopt);
    EXPECT_EQ(agc.Gain(), 90);
}
