#include "player/UAudioSetup.h"

#include <gtest/gtest.h>

#include "engine/UAudioEngine.h"

namespace {

TEST(AudioSetup, WithoutEngineNothingStarts) {
    TAudioSetup setup(nullptr);
    EXPECT_FALSE(setup.InitAudio(TAudioSetup::kAutomaticDevice));
    EXPECT_TRUE(setup.DeviceNames().empty());
    const auto change = setup.SelectDevice(0);
    EXPECT_EQ(change.Device, 0);
    EXPECT_FALSE(change.Reload);
}

TEST(AudioSetup, InitSetsThePlayersEngineOptionsAndDeviceChoiceFallsBack) {
    const auto engine = CreateAudioEngine();
    TAudioSetup setup(engine.get());
    ASSERT_TRUE(setup.InitAudio(TAudioSetup::kAutomaticDevice));
    EXPECT_EQ(engine->GetConfig(kConfigNetPlaylist), 1u);
    EXPECT_EQ(engine->GetConfig(kConfigNetTimeout), 2000u);
    EXPECT_EQ(engine->GetConfig(kConfigNetReconnect), 1u);
    EXPECT_EQ(engine->GetConfig(kConfigNetPrebuf), 0u);

    // The device in use: nothing to switch, nothing to reload.
    const auto same = setup.SelectDevice(engine->GetDevice());
    EXPECT_EQ(same.Device, engine->GetDevice());
    EXPECT_FALSE(same.Reload);

    // A device that does not exist ends as the automatic choice without a reload.
    const auto missing =
        setup.SelectDevice(static_cast<std::int32_t>(setup.DeviceNames().size()) + 7);
    EXPECT_EQ(missing.Device, TAudioSetup::kAutomaticDevice);
    EXPECT_FALSE(missing.Reload);
}

} // namespace
