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

namespace {

// One ADTS frame (AAC LC, 48 kHz core, stereo) around a payload of size bytes of value fill;
// with crc the header carries the two CRC bytes.
std::vector<std::uint8_t> AdtsFrame(std::size_t size, std::uint8_t fill, bool crc = false) {
    const std::size_t length = size + (crc ? 9 : 7);
    std::vector<std::uint8_t> frame(length, fill);
    frame[0] = 0xFF;
    frame[1] = crc ? 0xF0 : 0xF1;
    frame[2] = (1 << 6) | (3 << 2);
    frame[3] = static_cast<std::uint8_t>((2 << 6) | (length >> 11));
    frame[4] = static_cast<std::uint8_t>(length >> 3);
    frame[5] = static_cast<std::uint8_t>(((length & 7) << 5) | 0x1F);
    frame[6] = 0xFC;
    if (crc) {
        frame[7] = 0x12;
        frame[8] = 0x34;
    }
    return frame;
}

} // namespace

// The DAB+ recording target: every ADTS frame's payload becomes one sample, however the frames
// are cut into writes and whatever comes before the first sync word.
TEST(PlayRecorder, Mp4TargetStoresEachAdtsFrameAsOneSample) {
    const fs::path folder =
        fs::temp_directory_path() / ("tunelark-mp4rec-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::uint8_t> stream = {0x00, 0xFF, 0x12}; // a write that began mid-frame
    for (const auto& frame : {AdtsFrame(300, 1), AdtsFrame(17, 2, true), AdtsFrame(512, 3)}) {
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    struct TCase {
        const char* Name;
        std::size_t Piece; // bytes per write
    };
    for (const TCase& c : {TCase{"whole", 100000}, TCase{"bytes", 1}, TCase{"odd", 333}}) {
        const std::string path = (folder / (std::string(c.Name) + ".m4a")).string();
        std::string error;
        auto target = CreateMp4RecordTarget(path, 2, error);
        ASSERT_TRUE(target) << error;
        for (std::size_t at = 0; at < stream.size(); at += c.Piece) {
            const auto piece = std::span(stream).subspan(at, std::min(c.Piece, stream.size() - at));
            ASSERT_TRUE(target->Write(piece)) << c.Name;
        }
        EXPECT_EQ(target->Units(), 3u) << c.Name;
        EXPECT_EQ(target->Size(), 300u + 17u + 512u) << c.Name;
        ASSERT_TRUE(target->Close()) << c.Name;
        const std::string data = ReadFileText(path);
        // The samples follow the 40-byte head in order, without headers or CRC bytes.
        EXPECT_EQ(data.substr(40, 300), std::string(300, '\1')) << c.Name;
        EXPECT_EQ(data.substr(340, 17), std::string(17, '\2')) << c.Name;
        EXPECT_EQ(data.substr(357, 512), std::string(512, '\3')) << c.Name;
        EXPECT_NE(data.find("moov"), std::string::npos) << c.Name;
    }
    // Never replaces a file; a recording without a sample leaves none behind.
    std::string error;
    auto again = CreateMp4RecordTarget((folder / "whole.m4a").string(), 2, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->Path(), (folder / "whole 2.m4a").string());
    EXPECT_TRUE(again->Close());
    EXPECT_FALSE(fs::exists(folder / "whole 2.m4a"));
    EXPECT_FALSE(CreateMp4RecordTarget((folder / "none" / "x.m4a").string(), 2, error));
    EXPECT_FALSE(error.empty());
    fs::remove_all(folder);
}
