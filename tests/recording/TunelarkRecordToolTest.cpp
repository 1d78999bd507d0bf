// Runs the built tunelark-record against loopback servers, as a user would on a server.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "streams/UShoutcastStream.h"
#include "support/URunProgram.h"
#include "support/UTestFiles.h"
#include "support/UTestHttpServer.h"
#include "support/UTestSockets.h"
#include "support/UTestStreams.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Twenty seconds of noise as a 128 kbit/s MP3: every stretch differs, so each byte of a file
// can be traced to its place in the stream. Empty without ffmpeg.
const std::string& Noise() {
    static const std::string bytes = [] {
        const fs::path file = fs::temp_directory_path() /
                              ("tunelark-record-noise-" + std::to_string(::getpid()) + ".mp3");
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i "
                                    "anoisesrc=d=20:c=pink:r=44100:a=0.3:s=11 -c:a libmp3lame "
                                    "-b:a 128k '" +
                                    file.string() + "'";
        if (std::system(command.c_str()) != 0) {
            return std::string();
        }
        std::string data = ReadFileText(file);
        fs::remove(file);
        return data;
    }();
    return bytes;
}

// A recorded file's audio: the file without the ID3v2 tag the tool puts before the first frame
// of a finished file.
std::string AudioOf(const fs::path& file) {
    std::string data = ReadFileText(file);
    if (data.size() >= 10 && data.compare(0, 3, "ID3") == 0) {
        std::size_t size = 0;
        for (int i = 6; i < 10; ++i) {
            size = (size << 7) |
                   (static_cast<unsigned char>(data[static_cast<std::size_t>(i)]) & 0x7F);
        }
        size += 10 + ((static_cast<unsigned char>(data[5]) & 0x10) != 0 ? 10 : 0);
        data.erase(0, std::min(size, data.size()));
    }
    return data;
}

constexpr std::size_t kMetaInt = 8192;

// Offsets of the MP3 frames of audio, and the end of the last one.
std::vector<std::size_t> Frames(const std::string& audio) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    TAudioInfo info;
    while (at + 4 <= audio.size()) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(audio.data()) + at;
        if (ParseMp3Header({bytes, 4}, info)) {
            starts.push_back(at);
            at += static_cast<std::size_t>(info.FrameSize);
        } else if (starts.empty()) {
            ++at;
        } else {
            break;
        }
    }
    starts.push_back(std::min(at, audio.size()));
    return starts;
}

std::size_t FrameAtOrAfter(std::size_t offset) {
    static const std::vector<std::size_t> starts = Frames(Noise());
    return *std::lower_bound(starts.begin(), starts.end(), offset);
}

std::size_t FrameAtOrBefore(std::size_t offset) {
    static const std::vector<std::size_t> starts = Frames(Noise());
    return *(std::upper_bound(starts.begin(), starts.end(), offset) - 1);
}

// audio as an ICY stream with a metadata block after every kMetaInt bytes; the block after
// audio block i carries titleOf(i).
std::string IcyWire(std::string_view audio,
                    const std::function<std::string(std::size_t)>& titleOf) {
    std::string wire =
        "ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-metaint:" + std::to_string(kMetaInt) +
        "\r\n\r\n";
    for (std::size_t at = 0, block = 0; at < audio.size(); at += kMetaInt, ++block) {
        wire += audio.substr(at, kMetaInt);
        if (at + kMetaInt <= audio.size()) {
            wire += IcyMetaBlock(titleOf(block));
        }
    }
    return wire;
}

// Sends wire in pieces to the first stream request, then keeps the connection open and silent
// until the server stops. Content-type probes get the reply head; later requests nothing, so
// that no audio comes twice.
TTestHandler Serve(std::string wire) {
    auto served = std::make_shared<std::atomic<bool>>(false);
    return
        [wire = std::move(wire), served](const TTestRequest& request, TTestConnection& connection) {
            if (request.Header("User-Agent") == "Mozilla/4.0") {
                static_cast<void>(connection.Write(wire.substr(0, wire.find("\r\n\r\n") + 4)));
                return;
            }
            if (served->exchange(true)) {
                return;
            }
            for (std::size_t at = 0; at < wire.size(); at += 5000) {
                if (!connection.Write(std::string_view(wire).substr(at, 5000)) ||
                    !connection.Wait(1ms)) {
                    return;
                }
            }
            while (connection.Wait(100ms)) {
            }
        };
}

// One run of the tool, killed if the test leaves it running. fileLimit > 0 runs it under that
// file-size limit (a full disk).
class TRecordRun : public TSpawnedProgram {
public:
    explicit TRecordRun(const std::vector<std::string>& arguments, rlim_t fileLimit = 0)
        : TSpawnedProgram(std::string(TUNELARK_BINARY_DIR) +
                              "/tools/tunelark-record/tunelark-record",
                          arguments, {.FileSizeLimit = fileLimit}) {}

    // The audio bytes the tool reports for url at its end; -1 when it reports none.
    [[nodiscard]] long long Received(const std::string& url) const {
        const std::string output = Output();
        const std::string tail = " " + url + "\n";
        for (auto at = output.find("received "); at != std::string::npos;
             at = output.find("received ", at + 1)) {
            const auto end = output.find('\n', at);
            const std::string line = output.substr(at, end - at + 1);
            if (line.ends_with(tail)) {
                return std::stoll(line.substr(9));
            }
        }
        return -1;
    }
};

class RecordTool : public testing::Test {
protected:
    void SetUp() override {
        if (Noise().empty()) {
            GTEST_SKIP() << "the ffmpeg command is not available";
        }
        FBase = fs::temp_directory_path() /
                ("tunelark-record-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FBase);
        fs::create_directories(FBase);
        // The tool must not need (nor touch) the user's settings.
        setenv("XDG_CONFIG_HOME", (FBase / "config").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(FBase, ignored);
    }
    [[nodiscard]] std::uint64_t FolderBytes(const fs::path& folder) const {
        std::uint64_t total = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            total += entry.file_size(error);
        }
        return total;
    }

    fs::path FBase;
    TTestHttpServer FServer;
};

} // namespace

// Three songs, split per title; SIGTERM comes while the last one's frame is half received: each
// file holds exactly its song, the last one up to its last whole frame.
TEST_F(RecordTool, SplitsPerTitleAndFinishesEveryFileOnSigterm) {
    const std::string& audio = Noise();
    const std::size_t start = FrameAtOrAfter(0);
    const std::size_t b = FrameAtOrAfter(9 * kMetaInt);
    const std::size_t c = FrameAtOrAfter(17 * kMetaInt);
    const std::size_t cut = FrameAtOrAfter(260000) + 100; // inside a frame of the third song
    FServer.Handle("/s", Serve(IcyWire(audio.substr(0, cut), [](std::size_t block) {
                       return block < 8 ? "A - One" : block < 16 ? "B - Two" : "C - Three";
                   })));
    const fs::path out = FBase / "out"; // made by the tool
    TRecordRun run(
        {"--split", "--dir", out.string(), "--name-scheme", "%station_%title", FServer.Url("/s")});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitOutput("file: ", 3)) << run.Output();
    // Most of the stream is in (files are written in blocks): what came in the end is read
    // from the tool's last lines.
    ASSERT_TRUE(WaitUntil([&] { return FolderBytes(out) + 16384 >= cut - start; }))
        << FolderBytes(out) << " of " << cut - start << "\n"
        << run.Output();
    ASSERT_GE(run.Terminate().count(), 0) << run.Output();
    const long long received = run.Received(FServer.Url("/s"));
    ASSERT_GT(received, 0) << run.Output();
    EXPECT_LE(static_cast<std::size_t>(received), cut - start);

    const std::string name = "127-0-0-1 s_";
    EXPECT_TRUE(AudioOf(out / (name + "One.mp3")) == audio.substr(start, b - start));
    EXPECT_TRUE(AudioOf(out / (name + "Two.mp3")) == audio.substr(b, c - b));
    const std::size_t end = FrameAtOrBefore(start + static_cast<std::size_t>(received));
    EXPECT_TRUE(AudioOf(out / (name + "Three.mp3")) == audio.substr(c, end - c));
    // Every finished song carries its tag before the audio.
    for (const char* song : {"One", "Two", "Three"}) {
        EXPECT_EQ(ReadFileText(out / (name + song + ".mp3")).substr(0, 3), "ID3") << song;
    }
    EXPECT_EQ(run.Count("file: " + (out / name).string()), 3U) << run.Output();
    EXPECT_EQ(run.Count("error: "), 0U) << run.Output();
    EXPECT_FALSE(fs::exists(FBase / "config")) << "the user's settings were touched";
}

// A playlist file and an address on the command line: the playlist's dead station is reported
// and tried again while both live ones are recorded whole.
TEST_F(RecordTool, RecordsLiveStationsOfAPlaylistBesideADeadOne) {
    const std::string& audio = Noise();
    const std::size_t start = FrameAtOrAfter(0);
    const auto one = [](std::size_t) { return std::string("A - One"); };
    FServer.Handle("/one", Serve(IcyWire(audio, one)));
    FServer.Handle("/two", Serve(IcyWire(audio, one)));
    const std::string dead = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/dead";
    const fs::path list = FBase / "stations.m3u";
    std::ofstream(list) << "#EXTM3U\n#EXTINF:-1,Live One\n"
                        << FServer.Url("/one") << "\n#EXTINF:-1,Gone\n"
                        << dead << "\n";
    const fs::path out = FBase / "out";
    TRecordRun run(
        {"--dir", out.string(), "--name-scheme", "%station", list.string(), FServer.Url("/two")});
    ASSERT_TRUE(run.WaitOutput("error: Gone: no audio from " + dead)) << run.Output();
    ASSERT_TRUE(WaitUntil([&] { return FolderBytes(out) + 32768 >= 2 * (audio.size() - start); }))
        << run.Output();
    ASSERT_GE(run.Terminate().count(), 0) << run.Output();
    for (const auto& [file, url] : {std::pair{"Live One.mp3", FServer.Url("/one")},
                                    std::pair{"127-0-0-1 two.mp3", FServer.Url("/two")}}) {
        SCOPED_TRACE(file);
        const long long received = run.Received(url);
        ASSERT_GT(received, 0) << run.Output();
        const std::size_t end = FrameAtOrBefore(start + static_cast<std::size_t>(received));
        EXPECT_TRUE(AudioOf(out / file) == audio.substr(start, end - start));
    }
    EXPECT_EQ(run.Received(dead), 0) << run.Output();
}

TEST_F(RecordTool, RefusesToStartWithoutStations) {
    const fs::path empty = FBase / "empty.m3u";
    std::ofstream(empty) << "#EXTM3U\n";
    const struct {
        std::vector<std::string> Arguments;
        int ExitCode;
    } cases[] = {
        {{}, 2},
        {{"--bogus", FServer.Url("/s")}, 2},
        {{empty.string()}, 1},
        {{(FBase / "missing.m3u").string()}, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::PrintToString(row.Arguments));
        TRecordRun run(row.Arguments);
        ASSERT_TRUE(run.WaitEnd()) << run.Output();
        EXPECT_EQ(run.ExitCode(), row.ExitCode) << run.Output();
    }
}

// A full disk (here a file-size limit, which binds root as well): one error line, the file
// ends with whole frames, and the program still ends normally.
TEST_F(RecordTool, AFullDiskIsReportedAndLeavesWholeFrames) {
    const std::string& audio = Noise();
    const std::size_t start = FrameAtOrAfter(0);
    FServer.Handle("/s", Serve(IcyWire(audio, [](std::size_t) { return std::string("A - B"); })));
    constexpr rlim_t kLimit = 100000;
    const fs::path out = FBase / "out";
    TRecordRun run({"--dir", out.string(), "--name-scheme", "%station", FServer.Url("/s")}, kLimit);
    ASSERT_TRUE(run.WaitOutput("stopped writing: cannot write")) << run.Output();
    EXPECT_NE(run.Output().find("File too large"), std::string::npos) << run.Output();
    ASSERT_GE(run.Terminate().count(), 0) << run.Output();
    const std::string written = ReadFileText(out / "127-0-0-1 s.mp3");
    ASSERT_FALSE(written.empty());
    EXPECT_LE(written.size(), kLimit);
    EXPECT_TRUE(audio.compare(start, written.size(), written) == 0);
    EXPECT_EQ(FrameAtOrAfter(start + written.size()), start + written.size());
    EXPECT_EQ(run.Count("error: "), 1U) << run.Output();
}

// SIGTERM ends the tool at once, whatever its recordings wait for: a playlist trickled a byte
// a second, 300 servers that accept and stay silent, 10,000 refused ports. Meanwhile the
// recordings start a few at a time: the thread count stays bounded.
TEST_F(RecordTool, EndsOnSigtermWhateverTheServersDo) {
    FServer.Handle("/list.m3u", TrickledPlaylist());
    TSilentServer silent;
    const fs::path silentList = FBase / "silent.m3u";
    {
        std::ofstream out(silentList);
        for (int i = 0; i < 300; ++i) {
            out << silent.Url("/" + std::to_string(i)) << "\n";
        }
    }
    const fs::path refusedList = FBase / "refused.m3u";
    {
        const std::string port = std::to_string(RefusedPort());
        std::ofstream out(refusedList);
        for (int i = 0; i < 10000; ++i) {
            out << "http://127.0.0.1:" << port << "/" << i << "\n";
        }
    }
    const fs::path out = FBase / "out";
    {
        SCOPED_TRACE("a trickled playlist");
        TRecordRun run({"--dir", out.string(), FServer.Url("/list.m3u")});
        ASSERT_TRUE(WaitUntil([&] { return FServer.RequestCount("/list.m3u") > 0; }));
        std::this_thread::sleep_for(2s); // a few bytes trickled
        EXPECT_GE(run.Terminate().count(), 0) << run.Output();
    }
    {
        SCOPED_TRACE("300 silent servers");
        TRecordRun run({"--dir", out.string(), silentList.string()});
        ASSERT_TRUE(WaitUntil([&] { return silent.Accepted() >= 10; })) << run.Output();
        EXPECT_GE(run.Terminate().count(), 0) << run.Output();
    }
    {
        SCOPED_TRACE("10,000 refused ports");
        TRecordRun run({"--dir", out.string(), refusedList.string()});
        int threads = 0;
        // Until a good many have failed once (each failure is one line).
        ASSERT_TRUE(WaitUntil(
            [&] {
                threads = std::max(threads, run.Threads());
                return run.Count("error: ") >= 200;
            },
            60s))
            << run.Count("error: ");
        EXPECT_LE(threads, 40);
        EXPECT_GE(run.Terminate().count(), 0) << run.Output().substr(0, 2000);
    }
}
