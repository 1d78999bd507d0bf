#include "visuals/UBeatDetector.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

std::vector<float> Spectrum(float everywhere = 0.0F) {
    return std::vector<float>(TBeatDetector::kSpectrumBins, everywhere);
}

std::vector<float> OneBin(std::size_t bin, float value) {
    auto spectrum = Spectrum();
    spectrum[bin] = value;
    return spectrum;
}

TEST(BeatDetector, SilenceNeverLooksLikeABeat) {
    TBeatDetector detector;
    for (int frame = 0; frame < 25; ++frame) {
        detector.process(Spectrum());
        ASSERT_EQ(detector.beatLikelihood, 0.0F) << frame;
        for (const float band : detector.bandLikelihood) {
            ASSERT_EQ(band, 0.0F) << frame;
        }
    }
}

TEST(BeatDetector, LoudFrameAfterTenQuietOnesIsAStrongBeat) {
    TBeatDetector detector;
    for (int frame = 0; frame < 10; ++frame) {
        detector.process(Spectrum());
    }
    detector.process(Spectrum(0.5F));
    // Level 255 × 0.5 × Σ(2 − k / 1024) / 1024 against a flat history: divided by 0.01 only.
    const float level = 127.5F * 1536.5F / 1024.0F;
    EXPECT_NEAR(detector.beatLikelihood, level / 0.01F, 1.0F);
    for (const float band : detector.bandLikelihood) {
        EXPECT_NEAR(band, 0.5F * 255.0F / 0.01F, 1.0F);
    }

    // A quiet frame next is compared with a history that now holds the loud one.
    detector.process(Spectrum());
    EXPECT_NEAR(detector.beatLikelihood, 1.0F / 3.0F, 1e-3F);
}

TEST(BeatDetector, FirstTenFramesOnlyFillTheHistory) {
    TBeatDetector detector;
    for (int frame = 0; frame < 9; ++frame) {
        detector.process(Spectrum());
    }
    detector.process(Spectrum(0.5F)); // the tenth frame: nothing to compare with yet
    EXPECT_EQ(detector.beatLikelihood, 0.0F);
    EXPECT_EQ(detector.levelHistory.Len, 10);
}

TEST(BeatDetector, BandIsMeasuredAgainstItsOwnMeanAndDeviation) {
    TBeatDetector detector;
    // Band 2 (bins 204..305) alternates between energies 0.25 and 0.75: mean 0.5, deviation 0.25.
    for (int frame = 0; frame < 10; ++frame) {
        detector.process(OneBin(204, frame % 2 == 0 ? 0.1F : 0.3F));
    }
    detector.process(OneBin(305, 0.5F)); // energy 1.25
    EXPECT_NEAR(detector.bandLikelihood[2], 0.75F / 0.26F, 1e-4F);
    for (std::size_t b = 0; b < detector.bandLikelihood.size(); ++b) {
        if (b != 2) {
            EXPECT_EQ(detector.bandLikelihood[b], 0.0F) << b;
        }
    }
}

TEST(BeatDetector, LastFourBinsBelongToNoBand) {
    TBeatDetector detector;
    for (int frame = 0; frame < 10; ++frame) {
        detector.process(Spectrum());
    }
    detector.process(OneBin(1021, 1.0F));
    EXPECT_GT(detector.beatLikelihood, 1.5F);
    for (const float band : detector.bandLikelihood) {
        EXPECT_EQ(band, 0.0F);
    }
}

TEST(BeatDetector, ShortOrBrokenInputCountsAsSilence) {
    TBeatDetector detector;
    const std::vector<float> broken{std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity()};
    for (int frame = 0; frame < 12; ++frame) {
        detector.process(frame % 2 == 0 ? std::span<const float>(broken)
                                        : std::span<const float>());
    }
    EXPECT_EQ(detector.beatLikelihood, 0.0F);
    EXPECT_EQ(detector.bandLikelihood[0], 0.0F);
}

TEST(BeatDetector, HistoryPushShiftAndStatistics) {
    THistory history(3);
    history.Push(1.0F);
    history.Push(2.0F);
    history.Push(3.0F);
    history.Push(9.0F); // full: replaces the newest
    EXPECT_EQ(history.Len, 3);
    EXPECT_EQ(history.Data, (TFloatArray{1.0F, 2.0F, 9.0F}));
    EXPECT_FLOAT_EQ(HistoryMean(history), 4.0F);
    EXPECT_FLOAT_EQ(HistoryDeviation(history), std::sqrt(38.0F / 3.0F));

    history.Shift();
    EXPECT_EQ(history.Len, 2);
    EXPECT_EQ(history.Data, (TFloatArray{2.0F, 9.0F, 0.0F}));
    history.Shift();
    history.Shift();
    history.Shift(); // empty: nothing to drop
    EXPECT_EQ(history.Len, 0);
    EXPECT_EQ(HistoryMean(history), 0.0F);
}

} // namespace
