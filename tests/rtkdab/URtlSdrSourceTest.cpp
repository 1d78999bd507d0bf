#include "rtkdab/URtlSdrSource.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "rtkdab/UTunerDevice.h"

// The machines the tests run on have no stick: what a stick owner without a stick sees.
TEST(RtlSdrSource, WithoutAStickNothingIsOfferedAndOpeningFailsCleanly) {
    if (RtlSdrPresent("")) {
        GTEST_SKIP() << "a stick is plugged in";
    }
    EXPECT_FALSE(RtlSdrPresent("0"));
    EXPECT_FALSE(RtlSdrPresent("00000001"));
    EXPECT_FALSE(HasUsableSource(StickSettings()));
    auto mixed = StickSettings();
    mixed.Sources[178352] = {TSourceSpec::TKind::skIq, "/data/5c.u8", "5C"};
    EXPECT_TRUE(HasUsableSource(mixed));

    TRtlSdrSource source("", 178352, std::nullopt, 0);
    EXPECT_FALSE(source.IsOpen());
    std::vector<TIqSample> buffer(16);
    EXPECT_EQ(source.Read(buffer), -1);
    EXPECT_FALSE(source.Tune(225648));
    EXPECT_NE(source.Error().find("no stick"), std::string::npos) << source.Error();

    // The tuner over such settings: tuning, sub-channels and the signal figures stay calm.
    TTunerDevice device(StickSettings());
    device.Start();
    device.Tune(178352, 1);
    device.AddSubChannel(3, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    device.Tune(225648, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(device.SignalPresent());
    EXPECT_FALSE(device.SignalLock());
    EXPECT_EQ(device.SignalQuality(), 0);
    device.Stop();
}
