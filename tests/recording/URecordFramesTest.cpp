#include "recording/URecordFrames.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "streams/UShoutcastStream.h"
#include "support/UTestFiles.h"

namespace {

namespace fs = std::filesystem;

// Three seconds of noise encoded by ffmpeg with the given codec and container; empty without it.
std::string Encoded(const std::string& codec, const std::string& format) {
    const fs::path file = fs::temp_directory_path() /
                          ("tunelark-frames-" + std::to_string(::getpid()) + "." + format);
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i "
                                "anoisesrc=d=3:c=pink:r=44100:a=0.3:s=3 -c:a " +
                                codec + " -b:a 96k -f " + format +
                                (format == "mp3" ? " -id3v2_version 0 " : " ") + file.string() +
                                " 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::string data = ReadFileText(file);
    fs::remove(file);
    return data;
}

// Frame starts by walking the headers from offset 0.
std::vector<std::uint64_t> Walk(const std::string& data, bool adts) {
    std::vector<std::uint64_t> starts;
    std::size_t at = 0;
    TAudioInfo info;
    while (at + 7 <= data.size()) {
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(data.data()) + at, data.size() - at);
        if (!(adts ? ParseAdtsHeader(bytes, info) : ParseMp3Header(bytes, info))) {
            break;
        }
        starts.push_back(at);
        at += static_cast<std::size_t>(info.FrameSize);
    }
    return starts;
}

struct TCase {
    const char* Codec;
    const char* Format;
    TAudioType Type;
};

class FrameTracker : public ::testing::TestWithParam<TCase> {};

} // namespace

// Fed in odd pieces with garbage between two copies, the tracker finds every frame of both
// copies and no start inside the garbage.
TEST_P(FrameTracker, FindsEveryFrameAndRelocksAfterGarbage) {
    const TCase& param = GetParam();
    const std::string audio = Encoded(param.Codec, param.Format);
    if (audio.empty()) {
        GTEST_SKIP() << "ffmpeg missing";
    }
    const bool adts = param.Type == TAudioType::atAAC;
    const std::vector<std::uint64_t> frames = Walk(audio, adts);
    ASSERT_GT(frames.size(), 50U);
    const std::string garbage(3001, '\xFF'); // sync bytes everywhere, never a valid pair
    const std::string stream = audio + garbage + audio;
    TFrameTracker tracker;
    for (std::size_t at = 0; at < stream.size(); at += 777) {
        tracker.Feed(std::string_view(stream).substr(at, 777), param.Type);
    }
    EXPECT_TRUE(tracker.Locked());
    const std::uint64_t second = audio.size() + garbage.size();
    for (const std::uint64_t frame : frames) {
        EXPECT_EQ(tracker.AtOrAfter(frame), frame);
        EXPECT_EQ(tracker.AtOrBefore(frame + 1), frame);
        EXPECT_EQ(tracker.AtOrAfter(second + frame), second + frame);
    }
    EXPECT_EQ(tracker.AtOrAfter(audio.size() + 1), second);
    EXPECT_EQ(tracker.AtOrAfter(frames[3] + 1), frames[4]);

    // Types without frames are not tracked.
    TFrameTracker wma;
    wma.Feed(stream, TAudioType::atWMV);
    EXPECT_FALSE(wma.Locked());
    EXPECT_EQ(wma.AtOrAfter(10), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Types, FrameTracker,
                         ::testing::Values(TCase{"libmp3lame", "mp3", TAudioType::atMP3},
                                           TCase{"aac", "adts", TAudioType::atAAC}),
                         [](const auto& test) { return std::string(test.param.Format); });
