/*
 * Checks the ten-band equalizer and its state holder against a fake audio engine that records
 * every effect it adds, removes or updates. A TEqualizer built on a channel owns ten parametric-EQ
 * effects and one reverb, and its Handles come back in band order with the reverb at index 10. The
 * tests read the fake's Effects map and its EqSets log to see what reached the engine. Gains are
 * held back between BeginUpdate and EndUpdate, and a range change resends every band.
 * TEqualizerState touches the engine only once a channel is applied while the equalizer is in use.
 * Pure helpers for presets, gain mapping, labels and the preview curve are checked with worked
 * values.
 */
#include "visuals/UEqualizer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "FakeAudioEngine.h"
#include "core/UIniFile.h"

namespace {

// A handle other than 0, because the state test's channel callback uses 0 to mean nothing is
// playing.
constexpr TEngineHandle kChannel = 7;

// The gains sent for each band effect since the last Clear, in order.
std::map<TEngineHandle, std::vector<float>> GainsSent(const TFakeAudioEngine& engine) {
    // Keyed by effect handle, so a band sent twice is one key holding two gains, and the map's
    // size is the number of distinct effects touched.
    std::map<TEngineHandle, std::vector<float>> gains;
    for (const auto& set : engine.EqSets) {
        gains[set.Fx].push_back(set.Params.Gain);
    }
    return gains;
}

TEST(Equalizer, CreatesTenFlatBandsAndASilentReverbOnTheChannel) {
    TFakeAudioEngine engine;
    const TEqualizer equalizer(engine, kChannel);

    const auto& handles = equalizer.Handles();
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        SCOPED_TRACE(i);
        const auto& effect = engine.Effects.at(handles[i]);
        EXPECT_EQ(effect.Channel, kChannel);
        EXPECT_EQ(effect.Type, kFxParamEq);
        EXPECT_EQ(effect.Priority, 1);
        // The centres come from BandFrequencies, which holds integers, so they are compared after
        // conversion to float.
        EXPECT_EQ(effect.Eq.Center, static_cast<float>(BandFrequencies[i]));
        EXPECT_EQ(effect.Eq.Bandwidth, 18.0F);
        EXPECT_EQ(effect.Eq.Gain, 0.0F);
    }
    // Index 10, one past the last band, is the reverb, and its mix of -96 is what keeps it silent.
    const auto& reverb = engine.Effects.at(handles[10]);
    EXPECT_EQ(reverb.Type, kFxReverb);
    EXPECT_EQ(reverb.Priority, 1);
    EXPECT_EQ(reverb.Reverb.InGain, -3.0F); // kept as the engine had it
    EXPECT_EQ(reverb.Reverb.ReverbMix, -96.0F);
    EXPECT_EQ(reverb.Reverb.ReverbTime, 1500.0F);
    EXPECT_FLOAT_EQ(reverb.Reverb.HighFreqRTRatio, 0.1F);
    // With range 0, the gain formula −band × range / 100 used below gives 0 for every band.
    EXPECT_EQ(equalizer.Range(), 0);
}

TEST(Equalizer, DestroyRemovesAllElevenEffectsEvenWhenTheChannelIsGone) {
    TFakeAudioEngine engine;
    // Copied out of the inner scope so the handles can still be checked after the destructor has
    // run.
    std::array<TEngineHandle, 11> handles{};
    {
        const TEqualizer equalizer(engine, kChannel);
        handles = equalizer.Handles();
        // The channel went away first: one effect is already gone, the rest must still go.
        static_cast<void>(engine.ChannelRemoveFX(kChannel, handles[3]));
        // Cleared so that Removed holds only the destructor's work: all 11 removals in handle
        // order, including the effect that was already gone.
        engine.Removed.clear();
    }
    ASSERT_EQ(engine.Removed.size(), 11u);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        EXPECT_EQ(engine.Removed[i], std::make_pair(kChannel, handles[i]));
    }
    // Nothing may be left behind on the engine side.
    EXPECT_TRUE(engine.Effects.empty());
}

TEST(Equalizer, PresetBetweenBeginAndEndUpdateSendsEachBandOnce) {
    TFakeAudioEngine engine;
    TEqualizer equalizer(engine, kChannel);
    // Dropped so the flat gains sent at construction are not counted.
    engine.EqSets.clear();

    // Index 14 is the rock preset, whose bands use the -100..100 slider scale.
    const TBands& rock = EqualizerPresets[14].Bands;
    equalizer.BeginUpdate();
    equalizer.SetRange(10);
    equalizer.SetBands(rock);
    // Neither SetRange nor SetBands may reach the engine while an update is open.
    EXPECT_TRUE(engine.EqSets.empty());
    equalizer.EndUpdate();

    const auto gains = GainsSent(engine);
    ASSERT_EQ(gains.size(), kEqualizerBandCount);
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        SCOPED_TRACE(i);
        const auto& sent = gains.at(equalizer.Handles()[i]);
        ASSERT_EQ(sent.size(), 1u);
        // Gain is −band × range / 100, so a band at -50 with range 10 sends 5.
        EXPECT_FLOAT_EQ(sent[0], -rock[i] * 10 / 100.0F);
        // Only the gain changes: centre and bandwidth stay as the engine has them.
        const auto& effect = engine.Effects.at(equalizer.Handles()[i]);
        EXPECT_EQ(effect.Eq.Center, static_cast<float>(BandFrequencies[i]));
        EXPECT_EQ(effect.Eq.Bandwidth, 18.0F);
    }

    // A second EndUpdate has nothing to send.
    engine.EqSets.clear();
    // The pending changes were used up by the first EndUpdate.
    equalizer.EndUpdate();
    EXPECT_TRUE(engine.EqSets.empty());
}

TEST(Equalizer, RangeChangeResendsAllTenGainsRescaled) {
    TFakeAudioEngine engine;
    TEqualizer equalizer(engine, kChannel);
    equalizer.SetBands(EqualizerPresets[10].Bands); // "Loudness": -90 .. 0
    engine.EqSets.clear();

    // Only the range changes, yet all ten bands are resent once: band 0 at -90 becomes 90 × 5 /
    // 100 = 4.5, and band 4 at 0 stays 0.
    equalizer.SetRange(5);
    const auto gains = GainsSent(engine);
    ASSERT_EQ(gains.size(), kEqualizerBandCount);
    EXPECT_FLOAT_EQ(gains.at(equalizer.Handles()[0]).back(), 4.5F); // loudness lifts the ends
    EXPECT_FLOAT_EQ(gains.at(equalizer.Handles()[4]).back(), 0.0F);
    for (const auto& [fx, sent] : gains) {
        EXPECT_EQ(sent.size(), 1u) << fx;
    }
}

TEST(Equalizer, GainMapsTheSliderTravelOntoTheEngineSpan) {
    struct TCase {
        std::int32_t Band;
        std::int32_t Range;
        float Gain;
    };
    // Worked cases of −band × range / 100: -50 × 10 gives 5 and -1 × 5 gives 0.05. The result
    // never leaves ±15 here, even with a range of 30 or 40 or a band of -127.
    const TCase cases[] = {
        {-100, 15, 15.0F}, {100, 15, -15.0F}, {-50, 10, 5.0F},   {90, 15, -13.5F},
        {-1, 5, 0.05F},    {0, 15, 0.0F},     {-100, 30, 15.0F}, // range from a hand-edited file
        {100, 40, -15.0F}, {-127, 15, 15.0F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Band << " × " << c.Range);
        EXPECT_FLOAT_EQ(BandGainDb(c.Band, c.Range), c.Gain);
    }
}

TEST(Equalizer, PresetTableAndMatching) {
    ASSERT_EQ(EqualizerPresets.size(), 19u);
    EXPECT_EQ(EqualizerPresets[0].Name, "None");
    EXPECT_EQ(EqualizerPresets[7].Name, "Laptop speakers/headphones");
    EXPECT_EQ(EqualizerPresets[18].Name, "Techno");
    EXPECT_EQ(EqualizerPresets[18].Bands, (TBands{-30, -30, 0, 30, 20, 0, -20, -30, -30, -20}));

    // All-zero bands match preset 0 and an exact copy matches its own index. Changing a single
    // band to -39 leaves no match at all.
    EXPECT_EQ(MatchingPreset(TBands{}), 0u);
    EXPECT_EQ(MatchingPreset(EqualizerPresets[14].Bands), 14u);
    TBands moved = EqualizerPresets[14].Bands;
    moved[9] = -39;
    EXPECT_EQ(MatchingPreset(moved), std::nullopt);

    // Flat means every band is at 0.
    EXPECT_TRUE(IsFlat(TBands{}));
    EXPECT_FALSE(IsFlat(moved));
}

TEST(Equalizer, BandLabels) {
    // 1000 stays in full, while 1500 and up are shown in whole thousands with K and the fraction
    // dropped.
    const std::pair<std::int32_t, const char*> cases[] = {
        {80, "80"}, {1000, "1000"}, {3000, "3K"}, {16000, "16K"}, {1500, "1K"}};
    for (const auto& [frequency, label] : cases) {
        EXPECT_EQ(BandLabel(frequency), label);
    }
}

TEST(Equalizer, PreviewCurveMapsMinusHundredToTheTopAndPlusHundredToTheBottom) {
    TBands bands{};
    bands[0] = -100;
    bands[1] = 100;
    bands[2] = 50;
    bands[3] = -1; // 99 / 200 × 100 = 49.5: ties go to the even neighbour
    // 45 and 50 are doubled into a 90 × 100 curve. Band -100 maps to row 0, 100 to row 100, 50 to
    // 75 and 0 to the middle, 50.
    const TPreviewCurve curve = PreviewCurve(bands, 45.0, 50.0);
    EXPECT_EQ(curve.Width, 90);
    EXPECT_EQ(curve.Height, 100);
    EXPECT_EQ(curve.Points[0].Y, 0);
    EXPECT_EQ(curve.Points[1].Y, 100);
    EXPECT_EQ(curve.Points[2].Y, 75);
    EXPECT_EQ(curve.Points[3].Y, 50);
    EXPECT_EQ(curve.Points[4].Y, 50);
    EXPECT_FLOAT_EQ(curve.GridX[0], 0.0F);
    EXPECT_FLOAT_EQ(curve.GridX[9], 90.0F);
    // Ten bands spread over 90 pixels sit 10 apart, which puts band 1 at x 10 and the last grid
    // line at 90.
    EXPECT_FLOAT_EQ(curve.Points[1].X, 10.0F);

    // A width of 0 gives a curve of width 0.
    EXPECT_EQ(PreviewCurve(bands, 0.0, 50.0).Width, 0);
}

TEST(EqualizerState, FollowsThePlayingChannelAndTheSettings) {
    TFakeAudioEngine engine;
    TEngineHandle playing = 0;
    // The callback reports the playing channel, and 0 means nothing is playing.
    TEqualizerState state(&engine, [&] { return playing; });
    const TBands rock = EqualizerPresets[14].Bands;

    // Not playing: values are only stored.
    state.SetUseEqualizer(true);
    state.SetEqualizerBands(rock);
    state.SetEqualizerRange(10);
    EXPECT_TRUE(engine.Effects.empty());

    // A new channel carries the equalizer: eleven effects; each band is set up flat, then
    // its gain is sent once with range and bands together.
    playing = kChannel;
    state.ApplyEqualizer(kChannel);
    ASSERT_NE(state.Equalizer(), nullptr);
    EXPECT_EQ(engine.Effects.size(), kEqualizerBandCount + 1);
    const auto sent = GainsSent(engine);
    ASSERT_EQ(sent.size(), kEqualizerBandCount);
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        const auto& gains = sent.at(state.Equalizer()->Handles()[i]);
        // Two gains per band: 0 while the band is set up, then the rock value scaled by range 10.
        ASSERT_EQ(gains.size(), 2u) << i;
        EXPECT_FLOAT_EQ(gains[1], -rock[i] * 10 / 100.0F) << i;
    }

    // While playing and in use, a band change reaches the engine at once.
    engine.EqSets.clear();
    TBands flatButOne{};
    flatButOne[0] = -100;
    state.SetEqualizerBands(flatButOne);
    // Band 0 at -100 with range 10 sends 10 at once, without an update bracket.
    EXPECT_FLOAT_EQ(GainsSent(engine).at(state.Equalizer()->Handles()[0]).back(), 10.0F);

    // Out of use, changes are only stored until the next channel.
    state.SetUseEqualizer(false);
    engine.EqSets.clear();
    state.SetEqualizerRange(10);
    EXPECT_TRUE(engine.EqSets.empty());

    // The process id keeps parallel test runs from sharing one file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("tunelark-eq-" + std::to_string(::getpid()) + ".ini");
    {
        TIniFile ini(file);
        // Turned back on before saving, so the load below can be seen to restore true.
        state.SetUseEqualizer(true);
        state.Save(ini);
        // The saved values must be written out before a fresh TIniFile reads the same path below.
        ASSERT_TRUE(ini.UpdateFile());
    }
    TIniFile ini(file);
    // Its channel callback returns 0, so only the stored values are compared.
    TEqualizerState loaded(&engine, [] { return TEngineHandle{0}; });
    loaded.Load(ini);
    EXPECT_EQ(loaded.EqualizerBands(), flatButOne);
    EXPECT_EQ(loaded.EqualizerRange(), 10);
    EXPECT_TRUE(loaded.UseEqualizer());
    // The temporary file is removed once the loaded values are checked.
    std::filesystem::remove(file);
}

} // namespace
