/*
 * Tests TVCR end to end: a local HTTP test server streams generated MP3 noise with ICY metadata,
 * the recorder writes files into a temporary folder, and each test compares their bytes with
 * offsets worked out from the same noise. IcyWire builds the wire, Send paces it out, and
 * FirstFrame, FrameStarts and Frame locate MP3 frame boundaries so that expected cuts can be
 * computed. The VCRTest fixture gives each test its own folder and ini file, and MakeVCR makes a
 * recorder with short reconnect delays. Some tests fork a child to kill it or to give it a file
 * size limit. The last test swaps the connection factory for connections that block on a gate.
 */
#include "recording/UVCR.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/UIniFile.h"
#include "streams/UShoutcastStream.h"
#include "streams/UStreamConnection.h"
#include "streams/platform/UStreamSocket.h"
#include "support/URtspTestServer.h"
#include "support/URunProgram.h"
#include "support/UTestFiles.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Seconds of white noise as a 128 kbit/s MP3: no two stretches of it are alike, so every byte
// of a recording can be traced back to its place in the stream. Empty without ffmpeg.
const std::string& NoiseMp3() {
    // Built once per process on first call; the pid in the file name keeps test processes running
    // at the same time apart. At 16,000 bytes per second, twenty seconds come to about 320,000
    // bytes.
    static const std::string bytes = [] {
        const fs::path file =
            fs::temp_directory_path() / ("tunelark-noise-" + std::to_string(::getpid()) + ".mp3");
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i "
                                    "anoisesrc=d=20:c=pink:r=44100:a=0.3:s=7 -c:a libmp3lame "
                                    "-b:a 128k " +
                                    file.string();
        // Any failure of the command, a missing ffmpeg included, leaves the cached bytes empty,
        // and VCRTest::SetUp then skips the test.
        if (std::system(command.c_str()) != 0) {
            return std::string();
        }
        std::ifstream in(file, std::ios::binary);
        std::stringstream data;
        data << in.rdbuf();
        fs::remove(file);
        return data.str();
    }();
    return bytes;
}

// Audio bytes between two metadata blocks, as announced by icy-metaint in the test streams.
constexpr std::size_t kMetaInt = 8192;
// 128,000 bits divided by 8 gives 16,000 bytes, used for pre-roll, post-roll and the rate bound.
constexpr std::size_t kSecond = 16000; // of the noise, at 128 kbit/s

// audio from offset with a metadata block after every metaInt bytes; the block after audio
// block i carries titleOf(i), so that title holds from block i + 1 on.
std::string IcyWire(std::string_view audio, const std::function<std::string(std::size_t)>& titleOf,
                    std::size_t metaInt = kMetaInt) {
    // The head announces metaInt, so the recorder has to strip one metadata block after every
    // metaInt audio bytes to get the plain audio back.
    std::string wire = "ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-name: T\r\nicy-metaint:" +
                       std::to_string(metaInt) + "\r\n\r\n";
    // Example with 20,000 bytes and metaInt 8,192: audio blocks start at 0, 8,192 and 16,384; the
    // first two are followed by titleOf(0) and titleOf(1), and the last block of 3,616 bytes by
    // nothing.
    for (std::size_t at = 0, block = 0; at < audio.size(); at += metaInt, ++block) {
        wire += audio.substr(at, metaInt);
        // Only a full audio block gets a metadata block, so the wire never ends in metadata.
        if (at + metaInt <= audio.size()) {
            wire += IcyMetaBlock(titleOf(block));
        }
    }
    return wire;
}

// Sends wire (head first, then in 5,000-byte pieces) and, unless closeAfter, keeps the
// connection open until the server stops.
void Send(TTestConnection& connection, const std::string& wire, bool closeAfter) {
    // Every wire given here has a head ending in a blank line; it goes out in one write before any
    // audio.
    const auto head = wire.find("\r\n\r\n") + 4;
    if (!connection.Write(std::string_view(wire).substr(0, head))) {
        return;
    }
    // Pieces of 5,000 bytes with a 1 ms wait between them, so reads and metadata blocks split
    // across many receives; a false from Write or Wait ends the sending at once.
    for (std::size_t at = head; at < wire.size(); at += 5000) {
        if (!connection.Write(std::string_view(wire).substr(at, 5000)) || !connection.Wait(1ms)) {
            return;
        }
    }
    // With closeAfter the handler returns right after the last byte, which drops the connection in
    // the reconnect test.
    while (!closeAfter && connection.Wait(100ms)) {
    }
}

// Where the source locks on: the first frame header followed by a second one.
std::size_t FirstFrame(const std::string& audio) {
    // Looks for a 0xFF byte whose next byte has its top three bits set; with no such byte the
    // result is 0. Recorded byte counts in the tests are measured from this offset.
    for (std::size_t k = 0; k + 4 < audio.size(); ++k) {
        if (static_cast<unsigned char>(audio[k]) == 0xFF &&
            (static_cast<unsigned char>(audio[k + 1]) & 0xE0) == 0xE0) {
            return k;
        }
    }
    return 0;
}

// Offsets of the MP3 frames of audio from its first frame on, and the end of the last one.
std::vector<std::size_t> FrameStarts(const std::string& audio) {
    std::vector<std::size_t> starts;
    // Each parsed header gives FrameSize, which leads straight to the next header; the walk stops
    // where no header parses or fewer than four bytes remain.
    std::size_t at = FirstFrame(audio);
    TAudioInfo info;
    while (at + 4 <= audio.size() &&
           ParseMp3Header({reinterpret_cast<const std::uint8_t*>(audio.data()) + at, 4}, info)) {
        starts.push_back(at);
        at += static_cast<std::size_t>(info.FrameSize);
    }
    // The closing entry, clipped to the data, lets a cut at the very end of the stream count as a
    // frame boundary too.
    starts.push_back(std::min(at, audio.size()));
    return starts;
}

// The first frame start of the noise at or after offset.
std::size_t Frame(std::size_t offset) {
    // lower_bound on the sorted starts gives the boundary at or after offset; for example Frame(9
    // * kMetaInt) = Frame(73,728) is where the file of the second song must begin.
    static const std::vector<std::size_t> starts = FrameStarts(NoiseMp3());
    return *std::lower_bound(starts.begin(), starts.end(), offset);
}

// What the decoder complains about in a file ("Header missing" for a cut inside a frame).
std::string DecodeErrors(const fs::path& file) {
    // -f null decodes the whole file and discards the output; stderr is folded into the captured
    // text, so an empty result means nothing was reported at error level.
    return RunText("ffmpeg -nostdin -v error -i '" + file.string() + "' -f null - 2>&1");
}

// Every file in folder starts with a frame header and decodes without complaint.
void ExpectWholeFrames(const fs::path& folder) {
    // Only files directly inside folder are checked; one shorter than four bytes fails the header
    // check.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string data = ReadFileText(entry.path());
        TAudioInfo info;
        EXPECT_TRUE(data.size() >= 4 &&
                    ParseMp3Header({reinterpret_cast<const std::uint8_t*>(data.data()), 4}, info))
            << entry.path();
        EXPECT_EQ(DecodeErrors(entry.path()), "") << entry.path();
    }
}

class VCRTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (NoiseMp3().empty()) {
            GTEST_SKIP() << "ffmpeg missing";
        }
        // The pid and test name give each test a tree of its own; remove_all clears what an
        // interrupted earlier run left there.
        FBase = fs::temp_directory_path() /
                ("tunelark-vcr-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FBase);
        fs::create_directories(FBase / "rec");
        FIni = std::make_unique<TIniFile>(FBase / "tunelark.ini");
        // The file names the tests expect, such as Station_A_One.mp3, follow from this scheme.
        FIni->WriteString(kRecorderGeneral, kKeyRecordingDir, (FBase / "rec").string());
        FIni->WriteString(kRecorderGeneral, kKeyNameScheme, "%station_%event_%title");
    }
    void TearDown() override {
        // The ini object goes before the folder that holds its file.
        FIni.reset();
        fs::remove_all(FBase);
    }
    std::unique_ptr<TVCR> MakeVCR(bool split, std::chrono::milliseconds stall = 10s,
                                  TRecorderLimits limits = {}) {
        // Written before the recorder is made, since TVCR reads its settings from the ini;
        // ListSurvivesARestart reads the value back through AutoSplitByTitle.
        FIni->WriteBool(kRecorderGeneral, kKeyAutoSplit, split);
        // Short delays keep reconnects and write retries inside the waits of the tests; stall is
        // how long a silent connection is kept, 1 s in the stall test.
        TReconnectPolicy fast;
        fast.FirstDelay = 100ms;
        fast.Stall = stall;
        fast.WriteRetry = 300ms;
        return std::make_unique<TVCR>(*FIni, (FBase / "music").string(), fast, limits);
    }
    fs::path Rec(const std::string& name) const { return FBase / "rec" / name; }

    fs::path FBase;
    std::unique_ptr<TIniFile> FIni;
    TTestHttpServer FServer;
};

// Title after block i: eight blocks (about four seconds) per song; B starts with block 9, C
// with block 17.
std::string ThreeSongs(std::size_t block) {
    // titleOf(8) is the first "B - Two", sent after audio block 8, so B begins at 9 * 8,192 =
    // 73,728 and C at 17 * 8,192 = 139,264, each moved on to the next frame start by Frame.
    return block < 8 ? "A - One" : block < 16 ? "B - Two" : "C - Three";
}

} // namespace

TEST_F(VCRTest, SplitFilesHoldExactlyTheAudioOfTheirSong) {
    const std::string& audio = NoiseMp3();
    FServer.Handle("/s", [&](const TTestRequest&, TTestConnection& c) {
        Send(c, IcyWire(audio, ThreeSongs), false);
    });
    const std::size_t start = FirstFrame(audio);
    // The first frame has to lie before the first metadata block for the offsets below to match
    // the wire.
    ASSERT_LT(start, kMetaInt);
    const std::size_t b = Frame(9 * kMetaInt);
    const std::size_t c = Frame(17 * kMetaInt);
    {
        // The recorder lives in an inner scope so that its files are closed before they are read
        // back.
        auto vcr = MakeVCR(true);
        ASSERT_TRUE(vcr->Add("Station", "Desc", FServer.Url("/s")));
        const auto recording = vcr->Item(0);
        // The wait ends once every audio byte from the first frame on has arrived.
        ASSERT_TRUE(WaitUntil([&] { return recording->Recorded() == audio.size() - start; }));
        EXPECT_TRUE(recording->Connected());
        ASSERT_EQ(recording->Count(), 3U); // the entry of the station name went
        EXPECT_EQ(recording->Item(0)->Artist, "A");
        EXPECT_EQ(recording->Last()->Title, "Three");
    }
    // The audio before the first title belongs to the first song; cuts fall between frames.
    EXPECT_TRUE(ReadFileText(Rec("Station_A_One.mp3")) == audio.substr(start, b - start));
    EXPECT_TRUE(ReadFileText(Rec("Station_B_Two.mp3")) == audio.substr(b, c - b));
    EXPECT_TRUE(ReadFileText(Rec("Station_C_Three.mp3")) == audio.substr(c));
    // Exactly one file per title, nothing else in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(FBase / "rec"), fs::directory_iterator()), 3);
    ExpectWholeFrames(FBase / "rec");
}

TEST_F(VCRTest, WithoutSplittingOneFileHoldsEverything) {
    const std::string& audio = NoiseMp3();
    FServer.Handle("/s", [&](const TTestRequest&, TTestConnection& c) {
        Send(c, IcyWire(audio, ThreeSongs), false);
    });
    const std::size_t start = FirstFrame(audio);
    {
        auto vcr = MakeVCR(false);
        ASSERT_TRUE(vcr->Add("Station", "Desc", FServer.Url("/s")));
        ASSERT_TRUE(WaitUntil([&] { return vcr->Item(0)->Recorded() == audio.size() - start; }));
    }
    // The single file takes the name of the first title and holds all audio from the first frame
    // on.
    EXPECT_TRUE(ReadFileText(Rec("Station_A_One.mp3")) == audio.substr(start));
    EXPECT_EQ(std::distance(fs::directory_iterator(FBase / "rec"), fs::directory_iterator()), 1);
}

TEST_F(VCRTest, NeverOverwritesAndKeepsHostileNamesInTheFolder) {
    const std::string& audio = NoiseMp3();
    const auto titles = [](std::size_t block) -> std::string {
        switch (block / 8) {
        case 0:
            return std::string("B - Two"); // taken below: not recorded
        case 1:
            return std::string("../../.. - /etc/passwd");
        case 2:
            return std::string("\x01\x02 - ") + std::string(600, 'x') + ":?*";
        default:
            return std::string("C - Three");
        }
    };
    FServer.Handle("/s", [&](const TTestRequest&, TTestConnection& c) {
        Send(c, IcyWire(audio, titles), false);
    });
    { std::ofstream(Rec("Station_B_Two.mp3")) << "keep"; }
    const std::size_t start = FirstFrame(audio);
    {
        auto vcr = MakeVCR(true);
        ASSERT_TRUE(vcr->Add("Station", "Desc", FServer.Url("/s")));
        ASSERT_TRUE(WaitUntil([&] { return vcr->Item(0)->Recorded() == audio.size() - start; }));
        // Neither the taken name nor the odd titles count as an error of the recording.
        EXPECT_TRUE(vcr->Item(0)->Error().empty());
    }
    EXPECT_EQ(ReadFileText(Rec("Station_B_Two.mp3")), "keep");
    // The path title ends up as Station__etcpasswd.mp3 inside the folder and holds exactly the
    // second song, from frame start to frame start.
    EXPECT_TRUE(ReadFileText(Rec("Station__etcpasswd.mp3")) ==
                audio.substr(Frame(9 * kMetaInt), Frame(17 * kMetaInt) - Frame(9 * kMetaInt)));
    EXPECT_TRUE(ReadFileText(Rec("Station_C_Three.mp3")) == audio.substr(Frame(25 * kMetaInt)));
    // Nothing was written beside the folder; every name fits a file system.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(FBase)) {
        // Only regular files directly inside rec are counted; anything written elsewhere under the
        // base would show in the checks below.
        if (entry.is_regular_file() && entry.path().parent_path() == FBase / "rec") {
            ++files;
            // 255 bytes is the usual limit for one name in a file system, which the 600-character
            // title would pass if left as it is.
            EXPECT_LE(entry.path().filename().string().size(), 255U);
        }
    }
    EXPECT_EQ(files, 4U); // kept B, passwd, long x, C
    EXPECT_FALSE(fs::exists(FBase / "etc"));
}

TEST_F(VCRTest, ReconnectsAndGoesOnInTheSameFileWithoutRepeats) {
    const std::string& audio = NoiseMp3();
    const std::size_t cut = 100000;         // the first connection drops mid-song here
    const std::size_t resume = cut - 40000; // the second one starts with a burst of old audio
    std::atomic<int> connections{0};
    FServer.Handle("/s", [&](const TTestRequest& request, TTestConnection& c) {
        const auto one = [](std::size_t) { return std::string("A - One"); };
        // Requests with this User-Agent get only a head and are not counted, so connections counts
        // the audio connections alone.
        if (request.Header("User-Agent") == "Mozilla/4.0") {
            static_cast<void>(c.Write("ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n"));
            return; // the content-type probe before each connection
        }
        // The first connection ends after 100,000 bytes; the second starts at 60,000, repeats
        // 40,000 bytes already written, and begins its metadata blocks afresh from there.
        if (connections++ == 0) {
            const std::string wire = IcyWire(audio.substr(0, cut), one);
            Send(c, wire, true);
        } else {
            Send(c, IcyWire(audio.substr(resume), one), false);
        }
    });
    const std::size_t start = FirstFrame(audio);
    {
        auto vcr = MakeVCR(true);
        ASSERT_TRUE(vcr->Add("Station", "Desc", FServer.Url("/s")));
        const auto recording = vcr->Item(0);
        // The file has to end up as audio.substr(start), the 40,000 repeated bytes left out; on
        // timeout the message shows the counters.
        ASSERT_TRUE(WaitUntil([&] { return recording->FileSize() == audio.size() - start; }))
            << recording->FileSize() << " of " << audio.size() - start << ", reconnects "
            << recording->Reconnects() << ", connections " << connections.load();
        // One reconnect, two audio connections and one title over the whole run.
        EXPECT_EQ(recording->Reconnects(), 1U);
        EXPECT_EQ(connections.load(), 2);
        EXPECT_EQ(recording->Count(), 1U);
    }
    EXPECT_TRUE(ReadFileText(Rec("Station_A_One.mp3")) == audio.substr(start));
    EXPECT_EQ(std::distance(fs::directory_iterator(FBase / "rec"), fs::directory_iterator()), 1);
}

TEST_F(VCRTest, FullDiskEndsOneRecordingAndLeavesTheOthers) {
    const fs::path full = FBase / "full";
    fs::create_directories(full);
    // Mounting a 64 KiB tmpfs needs privileges the run may lack, and then the test is skipped; the
    // stream is far larger, so the small disk fills early.
    if (::mount("tunelark-test", full.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    const std::string& audio = NoiseMp3();
    FServer.Handle("/s", [&](const TTestRequest&, TTestConnection& c) {
        Send(c, IcyWire(audio, ThreeSongs), false);
    });
    const std::size_t start = FirstFrame(audio);
    {
        auto good = MakeVCR(false);
        TIniFile fullIni(FBase / "full.ini");
        fullIni.WriteString(kRecorderGeneral, kKeyRecordingDir, full.string());
        fullIni.WriteString(kRecorderGeneral, kKeyNameScheme, "%station");
        // Default reconnect policy and limits; with the scheme "%station" this recorder writes
        // Doomed.mp3 into the small mount.
        TVCR failing(fullIni, (FBase / "music").string());
        std::mutex lock;
        std::vector<std::string> messages;
        // The vector is only touched under lock, here and when the test reads it below.
        failing.SetMessageSink([&](const std::string& text) {
            std::lock_guard guard(lock);
            messages.push_back(text);
        });
        ASSERT_TRUE(failing.Add("Doomed", "", FServer.Url("/s")));
        ASSERT_TRUE(good->Add("Station", "Desc", FServer.Url("/s")));
        // Both recorders take the same stream: the one on the full disk must show an error while
        // the other records all of it.
        ASSERT_TRUE(WaitUntil([&] { return !failing.Item(0)->Error().empty(); }));
        ASSERT_TRUE(WaitUntil([&] { return good->Item(0)->Recorded() == audio.size() - start; }));
        EXPECT_TRUE(good->Item(0)->Error().empty());
        std::lock_guard guard(lock);
        // A single message for the full disk, naming the station.
        ASSERT_EQ(messages.size(), 1U);
        EXPECT_NE(messages[0].find("Doomed"), std::string::npos);
    }
    // What reached the full disk is the start of the stream, nothing else.
    const std::string partial = ReadFileText(full / "Doomed.mp3");
    // Frame(x) == x only when x is a frame start, so the partial file is a prefix of whole frames.
    EXPECT_TRUE(audio.substr(start).starts_with(partial));
    EXPECT_EQ(Frame(start + partial.size()), start + partial.size()); // whole frames only
    EXPECT_TRUE(ReadFileText(Rec("Station_A_One.mp3")) == audio.substr(start));
    ::umount(full.c_str());
}

TEST_F(VCRTest, ListSurvivesARestart) {
    // Saved entries take the form name|description|url: a full one, a name only, an empty one, and
    // one for a path no handler serves.
    FIni->WriteString(kRecorderSection, "0", "Name|Description|" + FServer.Url("/a"));
    FIni->WriteString(kRecorderSection, "1", "OnlyName");
    FIni->WriteString(kRecorderSection, "2", "");
    FIni->WriteString(kRecorderSection, "3", "Lost|x|" + FServer.Url("/lost"));
    {
        auto vcr = MakeVCR(true);
        // Only the first two entries are loaded.
        ASSERT_EQ(vcr->Count(), 2);
        EXPECT_EQ(vcr->Item(0)->Name(), "Name");
        EXPECT_EQ(vcr->Item(0)->Description(), "Description");
        EXPECT_EQ(vcr->Item(0)->URL(), FServer.Url("/a"));
        EXPECT_EQ(vcr->Item(1)->Name(), "OnlyName");
        // A name-only entry has no URL and stays unconnected.
        EXPECT_EQ(vcr->Item(1)->URL(), "");
        EXPECT_FALSE(vcr->Item(1)->Connected());
        EXPECT_TRUE(vcr->AutoSplitByTitle());
        // Add refuses a URL already in the list; the new one is appended at index 2.
        EXPECT_FALSE(vcr->Add("Again", "", FServer.Url("/a")));
        EXPECT_TRUE(vcr->Add("New", "D", FServer.Url("/b")));
        EXPECT_EQ(vcr->IndexOf(FServer.Url("/b")), 2);
        // Delete takes a list index and refuses 5 and -1, outside 0 to Count() - 1.
        EXPECT_TRUE(vcr->Delete(1));
        EXPECT_FALSE(vcr->Delete(5));
        EXPECT_FALSE(vcr->Delete(-1));
        vcr->SetAutoSplitByTitle(false);
        vcr->SetRecordingsNameScheme("%title");
    }
    // Once the recorder is destroyed, the list is saved numbered from 0: Name at 0, New at 1 after
    // OnlyName was deleted, and keys 2 and 3 are gone.
    EXPECT_EQ(FIni->ReadString(kRecorderSection, "0", ""), "Name|Description|" + FServer.Url("/a"));
    EXPECT_EQ(FIni->ReadString(kRecorderSection, "1", ""), "New|D|" + FServer.Url("/b"));
    EXPECT_FALSE(FIni->ValueExists(kRecorderSection, "2"));
    EXPECT_FALSE(FIni->ValueExists(kRecorderSection, "3"));
    // The default of true makes sure the false was really written.
    EXPECT_FALSE(FIni->ReadBool(kRecorderGeneral, kKeyAutoSplit, true));
    EXPECT_EQ(FIni->ReadString(kRecorderGeneral, kKeyNameScheme, ""), "%title");
    // A new recorder reads the two saved entries back.
    auto again = MakeVCR(false);
    EXPECT_EQ(again->Count(), 2);
}

TEST_F(VCRTest, PreAndPostRollWidenEachSongFile) {
    const std::string& audio = NoiseMp3();
    FServer.Handle("/s", [&](const TTestRequest&, TTestConnection& c) {
        Send(c, IcyWire(audio, ThreeSongs), false);
    });
    // One second of pre-roll and one of post-roll, set before the recorder is made.
    FIni->WriteInteger(kRecorderGeneral, kKeyPreRoll, 1);
    FIni->WriteInteger(kRecorderGeneral, kKeyPostRoll, 1);
    const std::size_t start = FirstFrame(audio);
    {
        auto vcr = MakeVCR(true);
        ASSERT_TRUE(vcr->Add("Station", "Desc", FServer.Url("/s")));
        ASSERT_TRUE(WaitUntil([&] { return vcr->Item(0)->Recorded() == audio.size() - start; }));
    }
    // A second more on either side, from frame start to frame start.
    const std::size_t b = Frame(9 * kMetaInt);
    const std::size_t c = Frame(17 * kMetaInt);
    // B starts at b = Frame(73,728); its file runs from the first frame at or after b - 16,000 to
    // the first frame at or after c + 16,000, about a second into each neighbour.
    EXPECT_TRUE(ReadFileText(Rec("Station_B_Two.mp3")) ==
                audio.substr(Frame(b - kSecond), Frame(c + kSecond) - Frame(b - kSecond)));
    // C gets only pre-roll, as the stream ends inside C.
    EXPECT_TRUE(ReadFileText(Rec("Station_C_Three.mp3")) == audio.substr(Frame(c - kSecond)));
    ExpectWholeFrames(FBase / "rec");
}

TEST_F(VCRTest, AStalledConnectionIsReplacedAndTheSongGoesOn) {
    const std::string& audio = NoiseMp3();
    const std::size_t cut = 90000;
    const std::size_t resume = cut - 30000;
    std::atomic<int> connections{0};
    const auto one = [](std::size_t) { return std::string("A - One"); };
    FServer.Handle("/s", [&](const TTestRequest& request, TTestConnection& c) {
        if (request.Header("User-Agent") == "Mozilla/4.0") {
            static_cast<void>(c.Write("ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n"));
            return;
        }
        if (connections++ == 0) {
            Send(c, IcyWire(audio.substr(0, cut), one), false); // then silence, still open
        } else {
            // The replacement connection starts at 60,000 and repeats 30,000 bytes.
            Send(c, IcyWire(audio.substr(resume), one), false);
        }
    });
    const std::size_t start = FirstFrame(audio);
    {
        // With a stall of one second, only the stall timer can replace the first connection, which
        // stays open after 90,000 bytes.
        auto vcr = MakeVCR(true, 1s);
        ASSERT_TRUE(vcr->Add("Station", "Desc", FServer.Url("/s")));
        const auto recording = vcr->Item(0);
        ASSERT_TRUE(WaitUntil([&] { return recording->FileSize() == audio.size() - start; }))
            << recording->FileSize();
        EXPECT_EQ(recording->Reconnects(), 1U);
    }
    // The file holds the whole stream once, with no repeat and no gap.
    EXPECT_TRUE(ReadFileText(Rec("Station_A_One.mp3")) == audio.substr(start));
}

TEST_F(VCRTest, RecordsAWindowsMediaStationAsWma) {
    TRtspServerOptions options;
    // The server plays its packets once and does not loop.
    options.Loop = false;
    TRtspTestServer server(options);
    if (!server.Ready()) {
        GTEST_SKIP() << "ffmpeg missing";
    }
    // The ASF header plus 15 packets; half of that shows the data flows.
    const std::size_t whole = server.AsfHeader().size() + 15 * server.PacketSize();
    {
        auto vcr = MakeVCR(false);
        ASSERT_TRUE(vcr->Add("WMA Station", "Desc", server.Url()));
        const auto recording = vcr->Item(0);
        ASSERT_TRUE(WaitUntil([&] { return recording->Recorded() >= whole / 2; }));
        EXPECT_TRUE(recording->Connected());
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(FBase / "rec")) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(files[0].extension(), ".wma");
    // ffprobe prints only the codec name of the first audio stream.
    const std::string probe =
        RunText("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name "
                "-of default=nokey=1:noprint_wrappers=1 '" +
                files[0].string() + "'");
    EXPECT_EQ(probe.substr(0, 5), "wmav2");
    // Destroying the recorder sends exactly one TEARDOWN.
    EXPECT_EQ(server.Count("TEARDOWN"), 1U);
}

// A kill -9 at a random moment while songs are recorded leaves, in every file, exactly the
// start of what its song sent: never bytes of another song, nothing made up, no file of a song
// that had not begun.
TEST_F(VCRTest, KilledRecorderLeavesEveryFileAPrefixOfItsSong) {
    const std::string& audio = NoiseMp3();
    FServer.Handle("/s", [&](const TTestRequest&, TTestConnection& c) {
        Send(c, IcyWire(audio, ThreeSongs), false);
    });
    const std::size_t start = FirstFrame(audio);
    const std::size_t b = Frame(9 * kMetaInt);
    const std::size_t c = Frame(17 * kMetaInt);
    // The same cuts as in the split test; each file found must be a prefix of its entry.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Station_A_One.mp3", audio.substr(start, b - start)},
        {"Station_B_Two.mp3", audio.substr(b, c - b)},
        {"Station_C_Three.mp3", audio.substr(c)},
    };
    // A fixed seed repeats the kill moments on every run; pauses range from 0 to 120 ms.
    std::mt19937 random(777);
    std::uniform_int_distribution<int> pause(0, 120000);
    constexpr int kRounds = 30;
    int partial = 0;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path folder = FBase / ("round" + std::to_string(round));
        fs::create_directories(folder);
        // Each round records into its own folder and starts with no saved stations, so the list
        // read below holds only what this round's child saved.
        FIni->WriteString(kRecorderGeneral, kKeyRecordingDir, folder.string());
        FIni->EraseSection(kRecorderSection);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child records until it is killed and never returns into the test framework.
        if (child == 0) {
            auto vcr = MakeVCR(true);
            (void)vcr->Add("Station", "Desc", FServer.Url("/s"));
            for (;;) {
                std::this_thread::sleep_for(1s);
            }
        }
        // SIGKILL leaves the recorder no chance to flush or close; waitpid reaps the child before
        // the files are read.
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        std::size_t files = 0;
        for (const auto& [name, song] : expected) {
            const fs::path file = folder / name;
            // A song that had not begun has no file, which passes.
            if (!fs::exists(file)) {
                continue;
            }
            ++files;
            const std::string content = ReadFileText(file);
            // A file may not be longer than its song and has to match its start byte for byte.
            ASSERT_LE(content.size(), song.size()) << name << " in round " << round;
            ASSERT_TRUE(song.compare(0, content.size(), content) == 0)
                << name << " in round " << round;
            partial += content.size() < song.size() ? 1 : 0;
        }
        // Any file besides the expected names makes the counts differ.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
                  static_cast<std::ptrdiff_t>(files))
            << "round " << round;
        // The recorder's list is whole: the station is listed or (killed before saving) not.
        const TIniFile onDisk(FBase / "tunelark.ini");
        const std::string saved = onDisk.ReadString(kRecorderSection, "0", "");
        EXPECT_TRUE(saved.empty() || saved == "Station|Desc|" + FServer.Url("/s")) << saved;
    }
    // With pauses of up to 120 ms, some kill has to land while a song file is being written.
    EXPECT_GT(partial, 0); // some kills did land inside a song
}

// A title flood (a new title every 512 bytes) stays in the song that was playing; titles that
// do stand start files only up to the hourly cap, with one message.
TEST_F(VCRTest, TitlesThatDoNotStandAndTheHourlyCapStartNoFiles) {
    const std::string& audio = NoiseMp3();
    const std::size_t start = FirstFrame(audio);
    // Blocks of 512 bytes, each followed by a new title.
    FServer.Handle("/flood", [&](const TTestRequest&, TTestConnection& c) {
        Send(c,
             IcyWire(
                 audio, [](std::size_t block) { return "Flood - " + std::to_string(block); }, 512),
             false);
    });
    // A new song every four blocks (two seconds).
    FServer.Handle("/songs", [&](const TTestRequest&, TTestConnection& c) {
        // Blocks 0 to 3 are followed by "S - 0", so S - 1 begins at block 5 (40,960 bytes) and
        // each later song lasts 32,768 bytes, about two seconds, above the one-second minimum.
        Send(c,
             IcyWire(audio, [](std::size_t block) { return "S - " + std::to_string(block / 4); }),
             false);
    });
    {
        auto vcr = MakeVCR(true);
        ASSERT_TRUE(vcr->Add("Station", "Desc", FServer.Url("/flood")));
        ASSERT_TRUE(WaitUntil([&] { return vcr->Item(0)->Recorded() == audio.size() - start; }));
        // None of the flood titles stands long enough to be listed or to start a file.
        EXPECT_EQ(vcr->Item(0)->Count(), 1U);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(FBase / "rec"), fs::directory_iterator()), 1);
    // The single file has the first title's name and holds every byte.
    EXPECT_TRUE(ReadFileText(Rec("Station_Flood_0.mp3")) == audio.substr(start));
    // Removed so the second part starts with an empty folder and list.
    fs::remove(Rec("Station_Flood_0.mp3"));
    FIni->EraseSection(kRecorderSection);

    TRecorderLimits limits;
    // Titles must stand one second, and at most two files may start per hour.
    limits.MinTitleSeconds = 1;
    limits.MaxFilesPerHour = 2;
    std::mutex lock;
    std::vector<std::string> messages;
    {
        auto vcr = MakeVCR(true, 10s, limits);
        vcr->SetMessageSink([&](const std::string& text) {
            std::lock_guard guard(lock);
            messages.push_back(text);
        });
        ASSERT_TRUE(vcr->Add("Station", "Desc", FServer.Url("/songs")));
        ASSERT_TRUE(WaitUntil([&] { return vcr->Item(0)->Recorded() == audio.size() - start; }));
        EXPECT_GT(vcr->Item(0)->Count(), 4U); // the titles are still listed
    }
    // The cap of two is reached with S - 1, so that file keeps every later byte.
    EXPECT_EQ(std::distance(fs::directory_iterator(FBase / "rec"), fs::directory_iterator()), 2);
    const std::size_t second = Frame(5 * kMetaInt);
    EXPECT_TRUE(ReadFileText(Rec("Station_S_0.mp3")) == audio.substr(start, second - start));
    EXPECT_TRUE(ReadFileText(Rec("Station_S_1.mp3")) == audio.substr(second));
    std::lock_guard guard(lock);
    // Reaching the cap is reported once.
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_NE(messages[0].find("2 files within an hour"), std::string::npos) << messages[0];
}

// A server that sends as fast as it can gets written at twice its bit rate after a burst;
// the rest is dropped, counted and reported once.
TEST_F(VCRTest, WritesNoFasterThanTwiceTheBitRate) {
    const std::string& audio = NoiseMp3();
    const std::string unit = audio.substr(FirstFrame(audio));
    // The head has no icy-metaint, so the stream carries no titles.
    std::string wire = "ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n";
    // Twenty copies of the audio from its first frame; Send offers up to 5,000 bytes per
    // millisecond, far above 16,000 bytes per second.
    for (int i = 0; i < 20; ++i) {
        wire += unit;
    }
    FServer.Handle("/s", [&](const TTestRequest&, TTestConnection& c) { Send(c, wire, false); });
    std::atomic<int> messages{0};
    std::uint64_t recorded = 0;
    std::uint64_t dropped = 0;
    double seconds = 0;
    {
        auto vcr = MakeVCR(false);
        vcr->SetMessageSink([&](const std::string&) { ++messages; });
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_TRUE(vcr->Add("Station", "Desc", FServer.Url("/s")));
        // Recorded counts every byte received, whether written or dropped.
        ASSERT_TRUE(WaitUntil([&] { return vcr->Item(0)->Recorded() == 20 * unit.size(); }, 60s));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        recorded = vcr->Item(0)->Recorded();
        dropped = vcr->Item(0)->Dropped();
    }
    const std::uint64_t written = fs::file_size(Rec("Station_Station_Desc.mp3"));
    // Every received byte is either in the file or counted as dropped.
    EXPECT_EQ(written + dropped, recorded);
    // Example: after 3 s the file may hold BurstBytes plus 96,000 bytes, plus 4,096 bytes of
    // slack.
    EXPECT_LE(static_cast<double>(written),
              static_cast<double>(TRecorderLimits{}.BurstBytes) + 2 * kSecond * seconds + 4096);
    EXPECT_GT(dropped, recorded / 2);
    EXPECT_EQ(messages.load(), 1);
}

// A write that fails (here at a file-size limit, EFBIG) leaves whole frames behind, shows the
// reason in the recording's state while audio still arrives, reports once, and writing goes on
// in the same file as soon as the limit is lifted.
TEST_F(VCRTest, AFailedWriteLeavesWholeFramesAndWritingResumes) {
    const std::string& audio = NoiseMp3();
    const std::string unit = audio.substr(FirstFrame(audio));
    std::string stream;
    // Thirty copies carry the stream far past the 200,000-byte limit.
    for (int i = 0; i < 30; ++i) {
        stream += unit;
    }
    // Every frame boundary of the stream, its end included, for the binary searches below.
    const std::vector<std::size_t> frames = FrameStarts(stream);
    FServer.Handle("/s", [&](const TTestRequest&, TTestConnection& c) {
        if (!c.Write("ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n")) {
            return;
        }
        // 4,096-byte pieces every 5 ms, kept open afterwards until the server stops.
        for (std::size_t at = 0; at < stream.size(); at += 4096) {
            if (!c.Write(std::string_view(stream).substr(at, 4096)) || !c.Wait(5ms)) {
                return;
            }
        }
        while (c.Wait(100ms)) {
        }
    });
    constexpr rlim_t kLimit = 200000;
    const fs::path file = Rec("Station_Station_Desc.mp3");
    // The size limit is set only in the child, which reports through its exit code and uses _exit
    // to skip the exit handling it shares with the test process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ makes a write beyond the limit fail with EFBIG instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        // The soft limit is 200,000 bytes and the hard one unlimited, so the child can lift the
        // soft one itself later.
        rlimit limit{kLimit, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(10);
        }
        TRecorderLimits limits;
        // A high rate factor lifts the rate cap well above the stream.
        limits.RateFactor = 1000;
        auto vcr = MakeVCR(false, 10s, limits);
        std::atomic<int> messages{0};
        vcr->SetMessageSink([&](const std::string&) { ++messages; });
        (void)vcr->Add("Station", "Desc", FServer.Url("/s"));
        auto recording = vcr->Item(0);
        if (!WaitUntil([&] { return !recording->Error().empty(); })) {
            ::_exit(1);
        }
        if (recording->Error().find("File too large") == std::string::npos) {
            ::_exit(2);
        }
        // Read while writes are failing: the file has to be a non-empty prefix of the stream
        // within the limit.
        const std::string cut = ReadFileText(file);
        if (cut.empty() || cut.size() > kLimit || stream.compare(0, cut.size(), cut) != 0) {
            ::_exit(3);
        }
        // The cut has to fall on a frame boundary.
        if (!std::binary_search(frames.begin(), frames.end(), cut.size())) {
            ::_exit(4);
        }
        const std::uint64_t received = recording->Recorded();
        std::this_thread::sleep_for(1s); // retries meet the same limit
        // After a second, audio is still counted as received, the error is still shown, and the
        // file still ends on a frame.
        if (recording->Recorded() <= received || recording->Error().empty() ||
            !std::binary_search(frames.begin(), frames.end(), ReadFileText(file).size())) {
            ::_exit(5);
        }
        // Raising the soft limit up to the hard one needs no privilege.
        limit.rlim_cur = RLIM_INFINITY;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The error clears and the same file grows 100,000 bytes past the old limit.
        if (!WaitUntil([&] {
                return recording->Error().empty() && recording->FileSize() > kLimit + 100000;
            })) {
            ::_exit(6);
        }
        // Exactly one message across the failure and all its retries.
        const int result = messages.load() == 1 ? 0 : 7;
        recording.reset();
        vcr.reset(); // the file is closed with its last whole frame
        ::_exit(result);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must end through _exit rather than a signal.
    ASSERT_TRUE(WIFEXITED(status));
    // 1: no error shown, 2: no reason, 3: not a prefix, 4: a partial frame, 5: received audio
    // stopped or the state recovered while failing, 6: no resume, 7: not one message.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The file goes on after the gap at a frame start: it decodes without complaint.
    EXPECT_EQ(DecodeErrors(file), "");
}

namespace {

// Stands for servers that do not answer: every connect waits until the test opens the gate
// (or its source is stopped), then fails.
class TConnectGate {
public:
    // The flag is set under the lock and waiters are woken after it is released; once open, the
    // gate stays open.
    void Open() {
        {
            std::lock_guard lock(FLock);
            FOpen = true;
        }
        FChanged.notify_all();
    }
    // The number of calls blocked in Wait at this moment.
    [[nodiscard]] int Waiting() const {
        std::lock_guard lock(FLock);
        return FWaiting;
    }
    void Wait(const std::stop_token& stop) {
        std::unique_lock lock(FLock);
        ++FWaiting;
        // The stop token is not tied to the condition variable, so the 50 ms timeout lets a stop
        // end the wait within about 50 ms.
        while (!FOpen && !stop.stop_requested()) {
            FChanged.wait_for(lock, 50ms);
        }
        --FWaiting;
    }

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
    int FWaiting = 0;
};

// Each Connect blocks on the shared gate and then fails; the other calls fail at once and Closed
// always returns true.
class TGatedConnection final : public IStreamConnection {
public:
    explicit TGatedConnection(std::shared_ptr<TConnectGate> gate) : FGate(std::move(gate)) {}
    bool Connect(std::string_view, std::string_view, bool, std::stop_token stop) override {
        FGate->Wait(stop);
        return false;
    }
    bool Send(std::span<const std::uint8_t>) override { return false; }
    std::int32_t ReceivePacket(std::span<std::uint8_t>, std::int32_t) override { return -1; }
    std::size_t Receive(std::span<std::uint8_t>, std::int32_t) override { return 0; }
    bool Closed() const override { return true; }
    void Close() override {}

private:
    std::shared_ptr<TConnectGate> FGate;
};

} // namespace

// Saved recordings whose servers do not answer: the recorder is made (the program's start goes
// on) while each recording's own worker waits for its server.
TEST_F(VCRTest, StartsWithoutWaitingForServersThatDoNotAnswer) {
    // Three saved stations whose addresses can never resolve.
    constexpr int kSaved = 3;
    for (int i = 0; i < kSaved; ++i) {
        FIni->WriteString(kRecorderSection, std::to_string(i),
                          "Silent " + std::to_string(i) + "|x|http://silent.invalid/" +
                              std::to_string(i));
    }
    const auto gate = std::make_shared<TConnectGate>();
    // From here on every connection the recorder makes blocks at the gate.
    SetStreamConnectionFactory([gate] { return std::make_unique<TGatedConnection>(gate); });
    // Made on another thread: a wait on the network would hold this one for good.
    auto made = std::async(std::launch::async, [this] { return MakeVCR(false); });
    // The recorder must be made within 20 s while no connect has returned yet.
    EXPECT_EQ(made.wait_for(20s), std::future_status::ready);
    // All three waiting at once shows that each recording connects from its own worker.
    EXPECT_TRUE(WaitUntil([&] { return gate->Waiting() == kSaved; })) << gate->Waiting();
    // Opening the gate lets every blocked connect fail, so the workers can finish.
    gate->Open();
    auto vcr = made.get();
    EXPECT_EQ(vcr->Count(), kSaved);
    vcr.reset();
    // Installs the regular connections again once the recorder is gone, for the tests that follow.
    InstallStreamConnections();
}
