#include "recording/UPlayRecorder.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/UTestFiles.h"

namespace {

namespace fs = std::filesystem;

} // namespace

TEST(PlayRecorder, ExtensionFollowsTheChannel) {
    struct TCase {
        std::uint32_t CType;
        const char* Ext;
    };
    for (const TCase& test :
         {TCase{kCTypeOgg, ".ogg"}, TCase{kCTypeMp1, ".mp3"}, TCase{kCTypeMp2, ".mp3"},
          TCase{kCTypeMp3, ".mp3"}, TCase{kCTypeAiff, ".aiff"}, TCase{0x10007, ".aac"},
          TCase{0x10008, ".mp3"}, TCase{kCTypeWma, ".wma"}, TCase{kCTypeWmaMp3, ".wma"},
          TCase{kCTypeWavPcm, ".wav"}, TCase{kCTypeWavFloat, ".wav"},
          TCase{kCTypeUnknown, ".rec"}}) {
        TChannelInfo info;
        info.CType = test.CType;
        EXPECT_EQ(PlayRecordExtension(info, std::nullopt), test.Ext) << std::hex << test.CType;
    }
    TChannelInfo aac;
    aac.CType = kCTypeAac;
    aac.Plugin = 5;
    TPluginInfo plugin;
    plugin.Formats = {{kCTypeMp4, "MP4", "*.mp4;*.m4a"}, {kCTypeAac, "AAC", "*.aac;*.adts"}};
    EXPECT_EQ(PlayRecordExtension(aac, plugin), ".aac");
    EXPECT_EQ(PlayRecordExtension(aac, std::nullopt), ".rec");
}

TEST(PlayRecorder, NeverReplacesAFileAndKeepsEveryBlockWhole) {
    const fs::path folder =
        fs::temp_directory_path() / ("tunelark-playrec-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "song.mp3") << "keep";

    TPlayRecorder recorder;
    std::atomic<bool> done{false};
    constexpr std::size_t kBlock = 1000;
    // The download thread writes blocks of one repeated byte while the UI thread switches files.
    std::thread writer([&] {
        for (std::uint32_t n = 0; !done; ++n) {
            const std::vector<std::uint8_t> block(kBlock, static_cast<std::uint8_t>(n));
            recorder.Write(block);
        }
    });
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        std::string error;
        auto target = CreateRawRecordTarget((folder / "song.mp3").string(), error);
        ASSERT_TRUE(target) << error;
        paths.push_back(target->Path());
        recorder.Start(std::move(target));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (i % 3 == 0) {
            recorder.Stop();
        }
    }
    recorder.Stop();
    done = true;
    writer.join();
    EXPECT_FALSE(recorder.IsRecording());

    EXPECT_EQ(ReadFileText(folder / "song.mp3"), "keep");
    EXPECT_EQ(paths.front(), (folder / "song 2.mp3").string());
    for (const std::string& path : paths) {
        const std::string data = ReadFileText(path);
        ASSERT_EQ(data.size() % kBlock, 0U) << path;
        for (std::size_t at = 0; at < data.size(); at += kBlock) {
            EXPECT_EQ(std::string(kBlock, data[at]), data.substr(at, kBlock)) << path;
        }
    }
    fs::remove_all(folder);
}
