#include "recording/URecordingTags.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/UIniFile.h"
#include "recording/UPlayRecorder.h"
#include "recording/UVCR.h"
#include "recording/platform/UTagWriter.h"
#include "support/URunProgram.h"
#include "support/UTestFiles.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"

// Readable failures.
void PrintTo(const TRecordingTags& tags, std::ostream* out) {
    *out << "{" << tags.Artist << " / " << tags.Title << " / " << tags.Station << " / " << tags.Date
         << "}";
}

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool HaveFfmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// Makes seconds of a tone with the given ffmpeg output options; empty when ffmpeg failed.
std::string MakeAudio(const fs::path& file, const std::string& options, int seconds = 3) {
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=f=660:d=" + std::to_string(seconds) +
        " " + options + " '" + file.string() + "'";
    return std::system(command.c_str()) == 0 ? ReadFileText(file) : std::string();
}

// The tags FFmpeg reads, from the container and from the first stream (Ogg keeps them there).
TRecordingTags ProbeTags(const fs::path& file) {
    const std::string out =
        RunText("ffprobe -v error -show_entries format_tags:stream_tags -of default=nw=1 '" +
                file.string() + "'");
    std::map<std::string, std::string> keys;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        const auto equals = line.find('=');
        if (!line.starts_with("TAG:") || equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(4, equals - 4);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        keys.emplace(key, line.substr(equals + 1));
    }
    // FFmpeg names ASF's date attribute as it is stored.
    const std::string date = keys["date"].empty() ? keys["wm/year"] : keys["date"];
    return {keys["artist"], keys["title"], keys["album"], date};
}

TRecordingTags TagLibTags(const fs::path& file) {
    TRecordingTags tags;
    std::string error;
    EXPECT_TRUE(ReadRecordingTags(file.string(), tags, error)) << file << ": " << error;
    return tags;
}

// Both readers see exactly the tags written.
void ExpectTags(const fs::path& file, const TRecordingTags& want) {
    EXPECT_EQ(ProbeTags(file), want) << file;
    EXPECT_EQ(TagLibTags(file), want) << file;
}

std::string DecodeErrors(const fs::path& file) {
    return RunText("ffmpeg -nostdin -v error -i '" + file.string() + "' -f null - 2>&1");
}

class RecordingTagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveFfmpeg()) {
            GTEST_SKIP() << "ffmpeg missing";
        }
        FBase = fs::temp_directory_path() /
                ("tunelark-tags-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FBase);
        fs::create_directories(FBase / "rec");
        SetTagWriter(std::make_shared<TTagWriter>());
    }
    void TearDown() override {
        WaitForRecordingTags();
        SetTagWriter(nullptr);
        fs::remove_all(FBase);
    }
    // The files of the recording folder, by name.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(FBase / "rec")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path FBase;
    TTestHttpServer FServer;
};

// An ICY stream of audio with a title change every metaInt bytes: "A - One" first, then
// "B - Two" from the middle on.
std::string IcyWire(const std::string& audio, const std::string& type, std::size_t metaInt) {
    std::string wire = "ICY 200 OK\r\ncontent-type: " + type +
                       "\r\nicy-metaint:" + std::to_string(metaInt) + "\r\n\r\n";
    for (std::size_t at = 0; at < audio.size(); at += metaInt) {
        wire += audio.substr(at, metaInt);
        if (at + metaInt <= audio.size()) {
            wire += IcyMetaBlock(at < audio.size() / 2 ? "A & Co - One | \"1\"" : "Björk - Two");
        }
    }
    return wire;
}

struct TStreamCase {
    const char* Name;
    const char* Options; // ffmpeg output options
    const char* Type;    // content type
    const char* Ext;
};

} // namespace

// Background recordings split per song: every song file carries the song's artist and title as
// the window splits the stream title, the station as the album and the day it was recorded, and
// still decodes without a fault.
TEST_F(RecordingTagsTest, SongFilesOfABackgroundRecordingCarryTheirSong) {
    for (const TStreamCase& c :
         {TStreamCase{"mp3", "-c:a libmp3lame -b:a 128k -f mp3", "audio/mpeg", ".mp3"},
          TStreamCase{"aac", "-c:a aac -b:a 128k -f adts", "audio/aac", ".aac"}}) {
        SCOPED_TRACE(c.Name);
        const std::string audio = MakeAudio(FBase / (std::string("src.") + c.Name), c.Options, 12);
        ASSERT_FALSE(audio.empty());
        const std::string path = std::string("/") + c.Name;
        FServer.Handle(path, [&audio, c](const TTestRequest&, TTestConnection& connection) {
            const std::string wire = IcyWire(audio, c.Type, 4096);
            const auto head = wire.find("\r\n\r\n") + 4;
            for (std::size_t at = 0; at < wire.size(); at = at == 0 ? head : at + 5000) {
                const std::size_t size = at == 0 ? head : 5000;
                if (!connection.Write(std::string_view(wire).substr(at, size)) ||
                    !connection.Wait(1ms)) {
                    return;
                }
            }
            while (connection.Wait(100ms)) {
            }
        });
        TIniFile ini(FBase / (std::string(c.Name) + ".ini"));
        ini.WriteString(kRecorderGeneral, kKeyRecordingDir, (FBase / "rec").string());
        ini.WriteString(kRecorderGeneral, kKeyNameScheme, "%station_%title");
        ini.WriteBool(kRecorderGeneral, kKeyAutoSplit, true);
        const std::string before = MakeRecordingTags("", "", "").Date.substr(0, 10);
        {
            TVCR vcr(ini, (FBase / "music").string());
            ASSERT_TRUE(vcr.Add("Radio Ü", "", FServer.Url(path)));
            const auto recording = vcr.Item(0);
            ASSERT_TRUE(WaitUntil([&] { return recording->Recorded() >= audio.size() - 4096; }));
            ASSERT_TRUE(WaitUntil([&] { return recording->Count() == 2; }));
        }
        WaitForRecordingTags();
        const fs::path one = FBase / "rec" / (std::string("Radio Ü_One  1") + c.Ext);
        const fs::path two = FBase / "rec" / (std::string("Radio Ü_Two") + c.Ext);
        ASSERT_TRUE(fs::exists(one)) << ::testing::PrintToString(Files());
        ASSERT_TRUE(fs::exists(two)) << ::testing::PrintToString(Files());
        const TRecordingTags first = TagLibTags(one);
        // Recorded today (or yesterday, across midnight), as local date and time.
        EXPECT_EQ(first.Date.size(), 19U);
        EXPECT_GE(first.Date.substr(0, 10), before.substr(0, 10));
        ExpectTags(one, {"A & Co", "One | \"1\"", "Radio Ü", first.Date});
        ExpectTags(two, {"Björk", "Two", "Radio Ü", TagLibTags(two).Date});
        for (const fs::path& file : {one, two}) {
            EXPECT_EQ(DecodeErrors(file), "") << file;
        }
        // Only the songs' files: no copy made for the tags is left behind.
        fs::remove(one);
        fs::remove(two);
        EXPECT_TRUE(Files().empty()) << ::testing::PrintToString(Files());
    }
}

// The recording of a DAB+ service (ADTS in, MP4 out) is tagged once the recorder stops, never
// while it is written.
TEST_F(RecordingTagsTest, DabPlusRecordingIsTaggedWhenItStops) {
    const std::string adts = MakeAudio(FBase / "dab.aac", "-c:a aac -ar 48000 -b:a 96k -f adts");
    ASSERT_FALSE(adts.empty());
    const fs::path file = FBase / "rec" / "DAB.m4a";
    std::string error;
    auto target = CreateMp4RecordTarget(file.string(), 2, error);
    ASSERT_TRUE(target) << error;
    TPlayRecorder recorder;
    const TRecordingTags tags{"Artist", "Title", "DAB Station", "2026-03-29T02:30:00"};
    recorder.Start(std::move(target), tags);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(adts.data());
    recorder.Write({bytes, adts.size() / 2});
    WaitForRecordingTags();
    EXPECT_EQ(ProbeTags(file), TRecordingTags{}); // still being written: untouched
    recorder.Write({bytes + adts.size() / 2, adts.size() - adts.size() / 2});
    recorder.Stop();
    WaitForRecordingTags();
    ExpectTags(file, tags);
    EXPECT_EQ(DecodeErrors(file), "");
    EXPECT_EQ(Files(), std::vector<std::string>{"DAB.m4a"});
}

// Each kind a recording can have: the tags FFmpeg reads are the ones TagLib wrote.
TEST_F(RecordingTagsTest, EveryKindRoundTrips) {
    const TRecordingTags tags{"Artíst – ✓", "Title \"q\" & <x>", "Station | 1",
                              "2026-10-25T02:30:00"};
    for (const TStreamCase& c : {TStreamCase{"mp3", "-c:a libmp3lame -b:a 64k", "", ".mp3"},
                                 TStreamCase{"aac", "-c:a aac -f adts", "", ".aac"},
                                 TStreamCase{"m4a", "-c:a aac", "", ".m4a"},
                                 TStreamCase{"vorbis", "-c:a libvorbis", "", ".ogg"},
                                 TStreamCase{"opus", "-c:a libopus", "", ".opus"},
                                 TStreamCase{"wma", "-c:a wmav2", "", ".wma"}}) {
        SCOPED_TRACE(c.Name);
        const fs::path file = FBase / "rec" / (std::string(c.Name) + c.Ext);
        if (MakeAudio(file, c.Options).empty()) {
            ADD_FAILURE() << "ffmpeg cannot make " << c.Name;
            continue;
        }
        std::string error;
        ASSERT_TRUE(TTagWriter().Write(file.string(), tags, error)) << error;
        ExpectTags(file, tags);
        EXPECT_EQ(DecodeErrors(file), "");
    }
}

// A file the writer cannot tag fails cleanly and keeps every byte: no kind for its name,
// not what its name says, cut short, gone, or in a folder that takes no copy.
TEST_F(RecordingTagsTest, AFileThatCannotBeTaggedStaysAsItWas) {
    const std::string mp4 = MakeAudio(FBase / "whole.m4a", "-c:a aac");
    ASSERT_FALSE(mp4.empty());
    const std::string noise(5000, '\x5A');
    struct TCase {
        const char* Name;
        std::string Bytes;
    };
    for (const TCase& c :
         {TCase{"raw.rec", noise}, TCase{"text.mp3", noise}, TCase{"cut.m4a", mp4.substr(0, 300)},
          TCase{"noise.m4a", noise}, TCase{"noise.ogg", noise}, TCase{"noise.wma", noise},
          TCase{"noise.aac", noise}}) {
        SCOPED_TRACE(c.Name);
        const fs::path file = FBase / "rec" / c.Name;
        std::ofstream(file, std::ios::binary) << c.Bytes;
        std::string error;
        EXPECT_FALSE(TTagWriter().Write(file.string(), {"A", "T", "S", "D"}, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(ReadFileText(file) == c.Bytes);
        fs::remove(file);
    }
    std::string error;
    EXPECT_FALSE(TTagWriter().Write((FBase / "rec" / "gone.mp3").string(), {}, error));
    // A folder that refuses the copy: the recording is left as it is.
    const fs::path locked = FBase / "locked";
    fs::create_directories(locked);
    fs::copy_file(FBase / "whole.m4a", locked / "song.m4a");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(locked.c_str(), W_OK) != 0) { // root writes anyway
        EXPECT_FALSE(
            TTagWriter().Write((locked / "song.m4a").string(), {"A", "T", "S", "D"}, error));
        EXPECT_TRUE(ReadFileText(locked / "song.m4a") == mp4);
    }
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_TRUE(Files().empty()) << ::testing::PrintToString(Files());
}
