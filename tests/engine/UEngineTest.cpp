/*
 * Exercises the audio engine end to end on output device 0, the "No sound" device. Inputs are
 * files made by ffmpeg from sine tones, user read-and-push streams, and HTTP, ICY, playlist and
 * HLS streams from loopback servers; effects and volume slides are covered too. Each EngineTest
 * gets a fresh engine whose render callback feeds TAudioCapture, so a test plays a channel, drains
 * the capture and checks the pitch, level or silence of what was mixed. TAudioFiles caches the
 * generated files in one temporary folder per process, keyed by file name alone. TLoopServer
 * answers raw connections with a scripted lambda for servers that must misbehave at socket level,
 * while TTestHttpServer serves fixed replies and counts requests.
 */
#include "engine/platform/UEngine.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/UAudioEngine.h"
#include "support/UAudioCapture.h"
#include "support/UTestHttpServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Generated once per run with the ffmpeg command from lavfi sine sources.
class TAudioFiles {
public:
    // One instance for the whole run, built on first use, so every test shares one folder and the
    // files already generated in it.
    static TAudioFiles& Get() {
        static TAudioFiles files;
        return files;
    }
    // Runs ffmpeg only when the file is absent, so a name is built once per run and a later call
    // with other args gets the first file. Returns an empty path when ffmpeg fails, which callers
    // assert against.
    fs::path Make(const std::string& name, const std::string& args) {
        const fs::path path = FDir / name;
        if (!fs::exists(path)) {
            // The output path is single-quoted for the shell, and stderr is discarded, so a
            // failure shows only as a nonzero exit status.
            const std::string command = "ffmpeg -nostdin -loglevel error -y " + args + " '" +
                                        path.string() + "' 2>/dev/null";
            if (std::system(command.c_str()) != 0) {
                return {};
            }
        }
        return path;
    }
    fs::path Sine(const std::string& name, int hz, double seconds, const std::string& codec,
                  const std::string& extra = "") {
        // ffmpeg's sine source has amplitude 1/8 by default; +17 dB lifts it to about 0.885 of
        // full scale, the level the FFT and PCM checks rely on. `extra` comes after the codec
        // options and before the output path.
        return Make(name, "-f lavfi -i sine=frequency=" + std::to_string(hz) +
                              ":duration=" + std::to_string(seconds) +
                              ":sample_rate=44100 -af volume=17dB " + codec + " " + extra);
    }
    const fs::path& Dir() const { return FDir; }

private:
    TAudioFiles() {
        // The process id gives each run its own folder, so concurrent runs do not share or
        // overwrite files.
        FDir = fs::temp_directory_path() / ("tunelark-engine-" + std::to_string(::getpid()));
        fs::create_directories(FDir);
    }
    fs::path FDir;
};

// A missing or unreadable file gives an empty vector, which callers assert against.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine = CreateAudioEngine(
            [this](std::span<const float> stereo, std::uint32_t) { Capture.Add(stereo); });
        // Device 0 is the no-sound device (see DevicesListNoSoundFirst), so mixing needs no
        // hardware and the output reaches only the capture callback.
        ASSERT_TRUE(Engine->Init(0, 44100, 0));
        // Playlists are followed by default here; M3uPlaylistIsFollowedOnlyWhenEnabled switches
        // this off and on itself.
        Engine->SetConfig(kConfigNetPlaylist, 1);
        // A 2000 ms network time-out, which the /silent and /stall servers below are timed
        // against.
        Engine->SetConfig(kConfigNetTimeout, 2000);
    }
    // Plays the channel for `time` and returns the left channel of what was heard.
    std::vector<float> PlayFor(TEngineHandle channel, std::chrono::milliseconds time) {
        EXPECT_TRUE(Engine->ChannelPlay(channel, true));
        std::this_thread::sleep_for(150ms); // skip the start
        // Discarding what was mixed during the first 150 ms means the returned samples cover only
        // steady playback.
        Capture.Take();
        std::this_thread::sleep_for(time);
        return Capture.Take();
    }
    TAudioCapture Capture;
    std::unique_ptr<IAudioEngine> Engine;
};

// A scripted HTTP server on 127.0.0.1: each connection gets Respond(request, socket).
class TLoopServer {
public:
    using TRespond = std::function<void(const std::string& request, int socket)>;
    explicit TLoopServer(TRespond respond) : FRespond(std::move(respond)) {
        // Return values of the socket calls are not checked; a failed setup shows only as later
        // connection failures in the tests.
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The zeroed address leaves port 0, so bind takes a free ephemeral port, and getsockname
        // reads the chosen port back into FPort.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(FListen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        // The accept thread starts only after FPort is set, so Url is valid as soon as the
        // constructor returns.
        FThread = std::thread([this] { Run(); });
    }
    // Shutdown and close make the blocked accept fail so Run returns. FThread is joined before the
    // workers so FWorkers no longer grows while it is walked. Destruction waits for every scripted
    // reply, including replies that sleep for seconds.
    ~TLoopServer() {
        FStop = true;
        ::shutdown(FListen, SHUT_RDWR);
        ::close(FListen);
        FThread.join();
        for (auto& worker : FWorkers) {
            worker.join();
        }
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(FPort) + path;
    }
    std::atomic<bool> FStop{false};

private:
    void Run() {
        while (!FStop) {
            // A failed accept, as after shutdown in the destructor, ends the loop even if FStop
            // was not yet seen.
            const int client = ::accept(FListen, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            // Each connection gets its own thread, so a reply that sleeps does not hold up later
            // connections, such as the request that follows a redirect.
            FWorkers.emplace_back([this, client] {
                std::string request;
                char c;
                // Reads one byte at a time up to the blank line that ends the headers, so nothing
                // past the headers is consumed. A closed or failed recv ends the loop with a
                // partial request.
                while (request.find("\r\n\r\n") == std::string::npos &&
                       ::recv(client, &c, 1, 0) == 1) {
                    request += c;
                }
                FRespond(request, client);
                ::close(client);
            });
        }
    }
    TRespond FRespond;
    int FListen = -1;
    std::uint16_t FPort = 0;
    std::thread FThread;
    std::vector<std::thread> FWorkers;
};

// Loops because send may write only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into a failure return instead of a SIGPIPE. The scripted servers ignore the result.
bool SendAll(int socket, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Takes the request target between the first two spaces, e.g. "GET /list.pls HTTP/1.0" gives
// "/list.pls".
std::string Path(const std::string& request) {
    const auto start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

} // namespace

TEST_F(EngineTest, FileSineIsHeardAtItsPitchAndSeenInItsFftBin) {
    // The same name and args as SlideToMinusTwoFadesOutAndFreesTheChannel, so whichever test runs
    // first builds the file.
    const auto mp3 = TAudioFiles::Get().Sine("sine1k.mp3", 1000, 3, "-c:a libmp3lame -b:a 128k");
    ASSERT_FALSE(mp3.empty());
    const TEngineHandle channel = Engine->StreamCreateFile(mp3.string(), 0, 0, 0);
    ASSERT_NE(channel, 0U);
    const auto info = Engine->ChannelGetInfo(channel);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Freq, 44100U);
    EXPECT_EQ(info->CType, kCTypeMp3);
    EXPECT_EQ(info->Flags & kSample8Bits, 0U);
    const auto heard = PlayFor(channel, 500ms);
    EXPECT_NEAR(ToneHz(heard, 44100), 1000.0, 10.0);
    std::vector<float> fft(1024);
    // 1024 floats are 4096 bytes; the call reports the byte count it filled.
    ASSERT_EQ(Engine->ChannelGetData(channel, fft.data(), kDataFft2048), 4096U);
    const auto peak = std::max_element(fft.begin() + 1, fft.end()) - fft.begin();
    // 1000 Hz × 2048 / 44100 ≈ 46.4, so the peak must land in bin 46 or 47, within one bin.
    EXPECT_NEAR(peak, 1000.0 * 2048 / 44100, 1.0);
    // Amplitude 0.885 less the Hann window's loss between bins (1000 Hz is bin 46.4).
    EXPECT_NEAR(fft[static_cast<std::size_t>(peak)], 0.76, 0.08);
    std::vector<std::int16_t> pcm(512);
    // A length of 1024 bytes asks for 512 16-bit samples. A peak above 25000 matches the ~0.885
    // amplitude, about 29000 of 32767.
    EXPECT_EQ(Engine->ChannelGetData(channel, pcm.data(), 1024), 1024U);
    EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 25000);
    EXPECT_GT(Engine->ChannelGetPosition(channel, kPosByte), 0U);
    // 44100 samples per second × 2 bytes gives 88200 bytes for one second.
    EXPECT_NEAR(Engine->ChannelBytes2Seconds(channel, 88200), 1.0, 1e-9); // mono 16-bit
}

TEST_F(EngineTest, FormatsReportTypeAndRecordingExtension) {
    struct TCase {
        const char* Name;
        const char* Codec;
        std::uint32_t CType;
        const char* Ext; // first pattern of the plug-in entry, "" = no plug-in
    };
    const TCase cases[] = {
        {"t.mp3", "-c:a libmp3lame", kCTypeMp3, ""},
        {"t.ogg", "-c:a libvorbis", kCTypeOgg, ""},
        {"t.opus", "-c:a libopus", kCTypeOpus, "*.ogg"},
        {"t.aac", "-c:a aac -f adts", kCTypeAac, "*.aac"},
        {"t.flac", "-c:a flac", kCTypeFlac, "*.flac"},
        {"t.wma", "-c:a wmav2", kCTypeWma, "*.wma"},
        {"t.wav", "-c:a pcm_s16le", kCTypeWavPcm, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case uses its own file name, so the name-keyed cache never mixes codecs.
        const auto path = TAudioFiles::Get().Sine(c.Name, 440, 1, c.Codec);
        ASSERT_FALSE(path.empty());
        const TEngineHandle channel = Engine->StreamCreateFile(path.string(), 0, 0, 0);
        ASSERT_NE(channel, 0U);
        const auto info = Engine->ChannelGetInfo(channel);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->CType, c.CType);
        std::string ext;
        // A built-in format yields no plug-in info and leaves ext empty. For a plug-in, the
        // pattern list of the form with the same type is cut at its first ';', e.g. "*.ogg" for
        // Opus.
        if (const auto plugin = Engine->PluginGetInfo(info->Plugin)) {
            for (const auto& form : plugin->Formats) {
                if (form.CType == info->CType) {
                    ext = form.Exts.substr(0, form.Exts.find(';'));
                    break;
                }
            }
        }
        EXPECT_EQ(ext, c.Ext);
        // Freeing within the loop keeps channels from piling up across the cases.
        EXPECT_TRUE(Engine->StreamFree(channel));
    }
}

TEST_F(EngineTest, BadFilesFailCleanly) {
    auto& files = TAudioFiles::Get();
    const fs::path garbage = files.Dir() / "garbage.mp3";
    {
        // A fixed non-audio byte pattern. The block scope closes the file before the engine opens
        // it.
        std::ofstream out(garbage, std::ios::binary);
        for (int i = 0; i < 20000; ++i) {
            out.put(static_cast<char>((i * 7919) % 251));
        }
    }
    const fs::path html = files.Dir() / "page.mp3";
    std::ofstream(html) << "<html><body>404 Not Found</body></html>";
    const fs::path empty = files.Dir() / "empty.ogg";
    // The temporary stream creates the file with zero bytes and closes it at once.
    std::ofstream{empty};
    // Random bytes, an HTML page, an empty file and a nonexistent path must each give handle 0.
    for (const fs::path& path : {garbage, html, empty, files.Dir() / "missing.mp3"}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(Engine->StreamCreateFile(path.string(), 0, 0, 0), 0U);
    }
    // A truncated file plays what it has and then ends.
    const auto mp3 = files.Sine("trunc-src.mp3", 440, 2, "-c:a libmp3lame");
    auto bytes = ReadAll(mp3);
    // Keeps the first third, about 0.67 s of the 2 s tone, cut wherever the third falls.
    bytes.resize(bytes.size() / 3);
    const fs::path cut = files.Dir() / "truncated.mp3";
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const TEngineHandle channel = Engine->StreamCreateFile(cut.string(), 0, 0, 0);
    ASSERT_NE(channel, 0U);
    std::atomic<int> ends{0};
    Engine->ChannelSetSync(channel, kSyncEnd, 0, [&](auto, auto, auto) { ++ends; });
    Engine->ChannelPlay(channel, true);
    // The end sync must fire exactly once within 3 s of playback start.
    EXPECT_TRUE(WaitFor([&] { return ends == 1; }, 3s));
}

TEST_F(EngineTest, SlideToMinusTwoFadesOutAndFreesTheChannel) {
    const auto mp3 = TAudioFiles::Get().Sine("sine1k.mp3", 1000, 3, "-c:a libmp3lame -b:a 128k");
    // Auto-free lets the free step of the slide remove the stream, which shows as connected == -1.
    const TEngineHandle channel = Engine->StreamCreateFile(mp3.string(), 0, 0, kStreamAutoFree);
    ASSERT_NE(channel, 0U);
    PlayFor(channel, 100ms);
    // Fades volume over 300 ms toward the free target, which frees the channel when the fade ends.
    EXPECT_TRUE(Engine->ChannelSlideAttribute(channel, kAttribVol, kSlideVolumeFree, 300));
    EXPECT_TRUE(Engine->ChannelIsSliding(channel, kAttribVol));
    std::this_thread::sleep_for(150ms);
    // Taken 150 ms into the 300 ms fade, so the level must be neither silence nor a full-scale
    // tone.
    const auto middle = Capture.Take();
    EXPECT_TRUE(WaitFor(
        [&] { return Engine->StreamGetFilePosition(channel, kFilePosConnected) == -1; }, 2s));
    EXPECT_LT(Rms(middle), 0.7);
    EXPECT_GT(Rms(middle), 0.05);
    // After the channel is gone, one 100 ms block is dropped and the next must be exact digital
    // silence, since nothing is left to mix.
    std::this_thread::sleep_for(100ms);
    Capture.Take();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Rms(Capture.Take()), 0.0);
}

TEST_F(EngineTest, EqualizerBandChangesItsBandAndIsReadBack) {
    // A name separate from sine1k.mp3 because the extra args differ and Make keys its cache by
    // name alone.
    const auto mp3 = TAudioFiles::Get().Sine("sine1k-low.mp3", 1000, 4, "-c:a libmp3lame -b:a 128k",
                                             "-af volume=-12dB");
    const TEngineHandle channel = Engine->StreamCreateFile(mp3.string(), 0, 0, 0);
    ASSERT_NE(channel, 0U);
    const double flat = Rms(PlayFor(channel, 300ms));
    const TEngineHandle band = Engine->ChannelSetFX(channel, kFxParamEq, 1);
    ASSERT_NE(band, 0U);
    EXPECT_TRUE(Engine->FXSetParameters(band, TParamEqParameters{1000.0F, 18.0F, 12.0F}));
    // The 16 dB request is refused and leaves the band at 12 dB, as the read-back below shows.
    EXPECT_FALSE(Engine->FXSetParameters(band, TParamEqParameters{1000.0F, 18.0F, 16.0F}));
    TParamEqParameters read;
    ASSERT_TRUE(Engine->FXGetParameters(band, read));
    EXPECT_EQ(read.Gain, 12.0F);
    EXPECT_EQ(read.Center, 1000.0F);
    const double boosted = Rms(PlayFor(channel, 300ms));
    // Level ratio in dB: a 12 dB boost is an RMS factor of about 3.98.
    EXPECT_NEAR(20 * std::log10(boosted / flat), 12.0, 1.5);
    // A reverb left in the chain at -96 dB mix: the final check within 1 dB of flat shows it adds
    // nothing audible and that removing the band restores the level.
    const TEngineHandle reverb = Engine->ChannelSetFX(channel, kFxReverb, 1);
    TReverbParameters rv;
    ASSERT_TRUE(Engine->FXGetParameters(reverb, rv));
    rv.ReverbMix = -96.0F;
    rv.ReverbTime = 1500.0F;
    rv.HighFreqRTRatio = 0.1F;
    EXPECT_TRUE(Engine->FXSetParameters(reverb, rv));
    EXPECT_TRUE(Engine->ChannelRemoveFX(channel, band));
    // The handle of a removed effect no longer answers.
    EXPECT_FALSE(Engine->FXGetParameters(band, read));
    EXPECT_NEAR(20 * std::log10(Rms(PlayFor(channel, 300ms)) / flat), 0.0, 1.0);
}

TEST_F(EngineTest, EffectChangeIsHeardWithinFiftyMilliseconds) {
    const auto mp3 = TAudioFiles::Get().Sine("sine1k-low.mp3", 1000, 4, "-c:a libmp3lame -b:a 128k",
                                             "-af volume=-12dB");
    const TEngineHandle channel = Engine->StreamCreateFile(mp3.string(), 0, 0, 0);
    ASSERT_NE(channel, 0U);
    const double flat = Rms(PlayFor(channel, 300ms));
    const TEngineHandle band = Engine->ChannelSetFX(channel, kFxParamEq, 1);
    ASSERT_TRUE(Engine->FXSetParameters(band, TParamEqParameters{1000.0F, 18.0F, 12.0F}));
    // 50 ms is the latency allowed; the following 100 ms must already carry the full 12 dB boost.
    std::this_thread::sleep_for(50ms);
    Capture.Take();
    std::this_thread::sleep_for(100ms);
    const double boosted = Rms(Capture.Take());
    EXPECT_NEAR(20 * std::log10(boosted / flat), 12.0, 1.5);
    Engine->ChannelFree(channel);
}

TEST_F(EngineTest, PushedDab960AacPlaysAtTheRightPitch) {
    struct TCase {
        const char* File;
        double Hz;
        std::uint32_t Rate;
        std::uint32_t Chans;
    };
    const TCase cases[] = {{"dab-lc48-440.aac", 440, 48000, 2},
                           {"dab-he24-2000.aac", 2000, 48000, 2},
                           {"dab-hev2-16-3000.aac", 3000, 32000, 2}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        // TUNELARK_TEST_FIXTURES is supplied by the build as the fixtures folder.
        const auto bytes = ReadAll(fs::path(TUNELARK_TEST_FIXTURES) / "audio" / c.File);
        ASSERT_FALSE(bytes.empty());
        // The first part comes through the read callback, the rest is pushed.
        std::size_t served = 0;
        // Read hands out only the first quarter; once served reaches first, n is 0 and reads
        // return 0.
        const std::size_t first = bytes.size() / 4;
        std::atomic<bool> closed{false};
        TFileProcs procs;
        procs.Close = [&] { closed = true; };
        // Length 0 and a Seek that succeeds only for offset 0 present a source of unknown size
        // that can only be rewound to its start.
        procs.Length = [] { return std::uint64_t{0}; };
        procs.Read = [&](std::span<std::uint8_t> buffer) {
            const std::size_t n = std::min(buffer.size(), first - served);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(served), n, buffer.begin());
            served += n;
            return static_cast<std::int32_t>(n);
        };
        procs.Seek = [&](std::uint64_t offset) { return offset == 0; };
        // The format must be detected from the quarter delivered through Read.
        const TEngineHandle channel =
            Engine->StreamCreateFileUser(kStreamFileBufferPush, 0x61000, std::move(procs));
        ASSERT_NE(channel, 0U);
        const auto info = Engine->ChannelGetInfo(channel);
        EXPECT_EQ(info->Freq, c.Rate);
        EXPECT_EQ(info->Chans, c.Chans);
        EXPECT_EQ(info->CType, kCTypeAac);
        // The remaining three quarters are pushed in one call, and every byte must be accepted.
        const std::span rest(bytes.begin() + static_cast<std::ptrdiff_t>(served), bytes.end());
        EXPECT_EQ(Engine->StreamPutFileData(channel, rest), rest.size());
        // After all bytes are pushed, the end position is still expected as -1.
        EXPECT_EQ(Engine->StreamGetFilePosition(channel, kFilePosEnd), -1);
        const auto heard = PlayFor(channel, 400ms);
        // The mix runs at 44100 whatever the source rate; the tolerance is 1%, e.g. 4.4 Hz at 440.
        EXPECT_NEAR(ToneHz(heard, 44100), c.Hz, c.Hz * 0.01);
        EXPECT_TRUE(Engine->ChannelStop(channel)); // auto-free
        // Polled because Close, called when the stopped stream frees itself, may run on another
        // thread.
        EXPECT_TRUE(WaitFor([&] { return closed.load(); }, 2s));
    }
}

TEST_F(EngineTest, IcyStreamStripsMetadataAndReportsTitles) {
    const auto mp3 = TAudioFiles::Get().Sine("icy.mp3", 1000, 4, "-c:a libmp3lame -b:a 128k");
    const auto audio = ReadAll(mp3);
    // Audio bytes between metadata blocks; it must match the icy-metaint header sent below.
    constexpr std::size_t kMetaInt = 8000;
    TLoopServer server([&](const std::string&, int socket) {
        SendAll(socket,
                "ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-br:128\r\nicy-metaint:8000\r\n\r\n");
        std::size_t at = 0;
        int block = 0;
        while (at < audio.size()) {
            const std::size_t n = std::min(kMetaInt, audio.size() - at);
            SendAll(socket, std::string_view(reinterpret_cast<const char*>(&audio[at]), n));
            at += n;
            if (n < kMetaInt) {
                break; // metadata follows full blocks only
            }
            // Titles follow the first and the fourth audio block; every other full block is
            // followed by a zero length byte.
            std::string meta = block == 0   ? "StreamTitle='First Artist - One';"
                               : block == 3 ? "StreamTitle='Second - Two';"
                                            : "";
            // Pads to a multiple of 16: "StreamTitle='First Artist - One';" has 33 characters,
            // padded to 48, so the length byte is 3; an empty title gives 0.
            meta.resize((meta.size() + 15) / 16 * 16, '\0');
            SendAll(socket, std::string(1, static_cast<char>(meta.size() / 16)) + meta);
            ++block;
            // At 128 kbps 8000 bytes hold 0.5 s of audio, so the server runs ahead of playback.
            std::this_thread::sleep_for(200ms); // 8000 bytes = 0.5 s of audio
        }
    });
    std::mutex lock;
    std::vector<std::uint8_t> downloaded;
    const TEngineHandle channel =
        Engine->StreamCreateURL(server.Url("/live"), 0, kStreamBlock | kStreamAutoFree,
                                [&](std::span<const std::uint8_t> block) {
                                    std::lock_guard guard(lock);
                                    downloaded.insert(downloaded.end(), block.begin(), block.end());
                                });
    ASSERT_NE(channel, 0U);
    // The first title must be known as soon as creation returns; it follows the first 8000 audio
    // bytes.
    EXPECT_EQ(Engine->ChannelGetTags(channel, kTagsMeta).value_or(""),
              "StreamTitle='First Artist - One';");
    EXPECT_EQ(Engine->StreamGetFilePosition(channel, kFilePosConnected), 1);
    EXPECT_GT(Engine->StreamGetFilePosition(channel, kFilePosEnd), 0);
    // ICY headers are reported as "name: value\n", with a space after the colon although the
    // server sent "icy-br:128".
    EXPECT_NE(Engine->ChannelGetTags(channel, kTagsIcy).value_or("").find("icy-br: 128\n"),
              std::string::npos);
    // The HTTP tags must begin with the content type in capitalised form, though the server sent
    // it lower-case.
    EXPECT_EQ(Engine->ChannelGetTags(channel, kTagsHttp)
                  .value_or("")
                  .rfind("Content-Type: audio/mpeg\n", 0),
              0U);
    std::atomic<int> metas{0}, ends{0};
    Engine->ChannelSetSync(channel, kSyncMeta, 0, [&](auto, auto, auto) { ++metas; });
    Engine->ChannelSetSync(channel, kSyncEnd, 0, [&](auto, auto, auto) { ++ends; });
    const auto heard = PlayFor(channel, 500ms);
    EXPECT_NEAR(ToneHz(heard, 44100), 1000.0, 10.0);
    // The sync fires for the title after the fourth block, 32000 audio bytes in.
    EXPECT_TRUE(WaitFor([&] { return metas >= 1; }, 3s));
    EXPECT_EQ(Engine->ChannelGetTags(channel, kTagsMeta).value_or(""),
              "StreamTitle='Second - Two';");
    // The server ends: the end sync fires, the auto-free stream goes away.
    EXPECT_TRUE(WaitFor([&] { return ends == 1; }, 8s));
    EXPECT_TRUE(WaitFor(
        [&] { return Engine->StreamGetFilePosition(channel, kFilePosConnected) == -1; }, 2s));
    std::lock_guard guard(lock);
    // The recorded bytes must equal the source file exactly, so every length byte and padded title
    // was removed.
    ASSERT_EQ(downloaded.size(), audio.size());
    EXPECT_TRUE(downloaded == audio); // every audio byte, no metadata
}

TEST_F(EngineTest, RedirectsPlaylistsAndBadServers) {
    const auto mp3 = TAudioFiles::Get().Sine("srv.mp3", 1000, 3, "-c:a libmp3lame -b:a 128k");
    const auto audio = ReadAll(mp3);
    // Filled after the server has a port and before any request; the lambda reads it by reference.
    std::string base;
    TLoopServer server([&](const std::string& request, int socket) {
        const std::string path = Path(request);
        if (path == "/redirect") {
            SendAll(socket, "HTTP/1.1 302 Found\r\nLocation: " + base +
                                "/stream\r\nContent-Length: 0\r\n\r\n");
        } else if (path == "/list.pls") {
            // File1 hits the 404 branch, so the engine must move on to File2.
            SendAll(socket, "HTTP/1.0 200 OK\r\nContent-Type: "
                            "audio/x-scpls\r\n\r\n[playlist]\r\nNumberOfEntries=2\r\nFile1=" +
                                base + "/missing\r\nFile2=" + base + "/stream\r\n");
        } else if (path == "/html") {
            SendAll(socket, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>Station "
                            "offline</body></html>");
        } else if (path == "/silent") {
            // Replies nothing for 2500 ms, past the 2000 ms time-out, then the connection closes.
            std::this_thread::sleep_for(2500ms); // accepts, answers after the time-out
        } else if (path == "/stall" || path == "/stream") {
            SendAll(socket, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
            // /stall sends a third of the tone and then holds the connection 3 s without more
            // data.
            const std::size_t part = path == "/stall" ? audio.size() / 3 : audio.size();
            SendAll(socket, std::string_view(reinterpret_cast<const char*>(audio.data()), part));
            if (path == "/stall") {
                std::this_thread::sleep_for(3s); // open past the time-out, nothing more comes
            }
        } else {
            SendAll(socket, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
    });
    base = server.Url("");
    // Both the redirect and the PLS list must end on the MP3 at /stream.
    for (const char* path : {"/redirect", "/list.pls"}) {
        SCOPED_TRACE(path);
        const TEngineHandle channel = Engine->StreamCreateURL(server.Url(path), 0, 0, nullptr);
        ASSERT_NE(channel, 0U);
        EXPECT_EQ(Engine->ChannelGetInfo(channel)->CType, kCTypeMp3);
        Engine->StreamFree(channel);
    }
    for (const char* path : {"/html", "/nothing", "/silent"}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Engine->StreamCreateURL(server.Url(path), 0, 0, nullptr), 0U);
        // Each must fail within 3 s: an HTML page, a 404, and a server silent past the 2 s
        // time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
    // A server that stalls mid-stream: end sync after the time-out, disconnected, and freeing
    // while it stalls returns at once.
    const TEngineHandle stalled = Engine->StreamCreateURL(server.Url("/stall"), 0, 0, nullptr);
    ASSERT_NE(stalled, 0U);
    std::atomic<int> ends{0};
    Engine->ChannelSetSync(stalled, kSyncEnd, 0, [&](auto, auto, auto) { ++ends; });
    Engine->ChannelPlay(stalled, true);
    // The buffered third plays out, the read times out, and the end sync follows within 5 s.
    EXPECT_TRUE(WaitFor([&] { return ends == 1; }, 5s));
    EXPECT_EQ(Engine->StreamGetFilePosition(stalled, kFilePosConnected), 0);
    const TEngineHandle second = Engine->StreamCreateURL(server.Url("/stall"), 0, 0, nullptr);
    ASSERT_NE(second, 0U);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Engine->ChannelFree(second));
    // Freeing must not wait for the stalled read to time out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}

TEST_F(EngineTest, DevicesListNoSoundFirst) {
    const auto info = Engine->GetDeviceInfo(0);
    ASSERT_TRUE(info);
    // Device 0 is the no-sound device, already initialised by SetUp.
    EXPECT_EQ(info->Name, "No sound");
    EXPECT_NE(info->Flags & kDeviceInit, 0U);
    EXPECT_EQ(Engine->GetDevice(), 0);
    // Out-of-range device numbers are refused.
    EXPECT_FALSE(Engine->SetDevice(57));
    EXPECT_FALSE(Engine->GetDeviceInfo(1000));
    EXPECT_EQ(Engine->StreamCreateFile("/nonexistent", 0, 0, 0), 0U);
}

TEST_F(EngineTest, HlsStreamFromLoopbackPlaysAtItsPitch) {
    // A short VOD playlist of one-second AAC segments, made now and served over loopback.
    const fs::path dir = TAudioFiles::Get().Dir() / "hls";
    fs::create_directories(dir);
    // Builds a VOD playlist, live.m3u8, and one-second AAC segments seg0.ts, seg1.ts and so on in
    // dir.
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
        "sine=frequency=1000:duration=4:sample_rate=44100 -af volume=17dB -c:a aac -b:a 96k "
        "-f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type vod -hls_segment_filename '" +
        (dir / "seg%d.ts").string() + "' '" + (dir / "live.m3u8").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    TTestHttpServer server;
    // Every generated file is served under /hls/ by its own name, typed as playlist or MPEG-TS by
    // extension.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto bytes = ReadAll(entry.path());
        TTestReply reply;
        reply.Body.assign(bytes.begin(), bytes.end());
        reply.Headers = {{"Content-Type", entry.path().extension() == ".m3u8"
                                              ? "application/vnd.apple.mpegurl"
                                              : "video/mp2t"}};
        server.Reply("/hls/" + entry.path().filename().string(), std::move(reply));
    }
    const TEngineHandle channel =
        Engine->StreamCreateURL(server.Url("/hls/live.m3u8"), 0, kStreamBlock, nullptr);
    ASSERT_NE(channel, 0U);
    EXPECT_EQ(Engine->ChannelGetInfo(channel)->CType, kCTypeAac);
    const auto heard = PlayFor(channel, 400ms);
    EXPECT_NEAR(ToneHz(heard, 44100), 1000.0, 10.0);
    // The segments are reached only through the playlist, so a request for seg0.ts shows the
    // playlist was read.
    EXPECT_GE(server.RequestCount("/hls/seg0.ts"), 1U);
}

namespace {

// Serves three seconds of a 1000 Hz MP3 tone at path, as a station would.
void ServeToneMp3(TTestHttpServer& server, const std::string& path) {
    // m3u.mp3 is built on first call and reused by every later server.
    const auto audio =
        ReadAll(TAudioFiles::Get().Sine("m3u.mp3", 1000, 3, "-c:a libmp3lame -b:a 128k"));
    TTestReply stream;
    stream.Body.assign(audio.begin(), audio.end());
    stream.Headers = {{"Content-Type", "audio/mpeg"}};
    server.Reply(path, std::move(stream));
}

} // namespace

TEST_F(EngineTest, M3uPlaylistIsFollowedOnlyWhenEnabled) {
    TTestHttpServer server;
    ServeToneMp3(server, "/stream");
    TTestReply list;
    // One entry, the absolute URL of /stream; the EXTINF line gives only a display name.
    list.Body = "#EXTM3U\r\n#EXTINF:-1,Loopback radio\r\n" + server.Url("/stream") + "\r\n";
    list.Headers = {{"Content-Type", "audio/x-mpegurl"}};
    server.Reply("/radio.m3u", std::move(list));

    Engine->SetConfig(kConfigNetPlaylist, 0);
    EXPECT_EQ(Engine->GetConfig(kConfigNetPlaylist), 0U);
    // With following off, creation fails and /stream is never requested.
    EXPECT_EQ(Engine->StreamCreateURL(server.Url("/radio.m3u"), 0, 0, nullptr), 0U);
    EXPECT_EQ(server.RequestCount("/stream"), 0U);

    Engine->SetConfig(kConfigNetPlaylist, 1);
    const TEngineHandle channel = Engine->StreamCreateURL(server.Url("/radio.m3u"), 0, 0, nullptr);
    ASSERT_NE(channel, 0U);
    EXPECT_EQ(Engine->ChannelGetInfo(channel)->CType, kCTypeMp3);
    EXPECT_NEAR(ToneHz(PlayFor(channel, 300ms), 44100), 1000.0, 10.0);
}

// A plain list served as HLS under an .m3u8 address: its bytes say it is no HLS, so the engine
// follows its (relative) entry instead of handing the address to the HLS reader; the guide
// address in the header is never opened.
TEST_F(EngineTest, PlainListUnderAnM3u8AddressIsFollowed) {
    TTestHttpServer server;
    ServeToneMp3(server, "/live/stream");
    TTestReply list;
    // The relative entry "stream" resolves against /live/radio.m3u8 to /live/stream, where the
    // tone is served.
    list.Body = "#EXTM3U x-tvg-url=\"" + server.Url("/guide.xml") + "\"\n#EXTINF:-1 tvg-logo=\"" +
                server.Url("/logo.png") + "\",Radio\nstream\n";
    list.Headers = {{"Content-Type", "application/vnd.apple.mpegurl"}};
    server.Reply("/live/radio.m3u8", std::move(list));

    const TEngineHandle channel =
        Engine->StreamCreateURL(server.Url("/live/radio.m3u8"), 0, 0, nullptr);
    ASSERT_NE(channel, 0U);
    EXPECT_EQ(Engine->ChannelGetInfo(channel)->CType, kCTypeMp3);
    EXPECT_NEAR(ToneHz(PlayFor(channel, 300ms), 44100), 1000.0, 10.0);
    EXPECT_EQ(server.RequestCount("/guide.xml"), 0U);
    EXPECT_EQ(server.RequestCount("/logo.png"), 0U);
}

TEST_F(EngineTest, PushStreamWhoseReadBlocksFailsWithinTheTimeout) {
    // A 300 ms time-out, which the bounds of 700 ms and 1000 ms below leave margin over.
    Engine->SetConfig(kConfigNetTimeout, 300);
    // Read blocks until Close releases it (an aborted cache), or ignores Close altogether; the
    // second is released only at the end of the test.
    for (const bool honoursClose : {true, false}) {
        SCOPED_TRACE(honoursClose ? "Read ends on Close" : "Read ignores Close");
        struct TBlockingSource {
            std::mutex Lock;
            std::condition_variable Wake;
            bool Closed = false;
            bool Released = false;
        };
        // Shared ownership keeps the state alive for the lambdas the engine holds, even after this
        // iteration ends or while Read is still blocked.
        auto source = std::make_shared<TBlockingSource>();
        TFileProcs procs;
        procs.Close = [source] {
            std::lock_guard lock(source->Lock);
            source->Closed = true;
            source->Wake.notify_all();
        };
        // Never delivers data; when woken it returns -1.
        procs.Read = [source, honoursClose](std::span<std::uint8_t>) {
            std::unique_lock lock(source->Lock);
            source->Wake.wait(lock,
                              [&] { return source->Released || (honoursClose && source->Closed); });
            return std::int32_t{-1};
        };
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Engine->StreamCreateFileUser(kStreamFileBufferPush, 0x61000, std::move(procs)),
                  0U);
        const auto took = std::chrono::steady_clock::now() - start;
        // With Close honoured the blocked Read returns soon after Close; when ignored, creation
        // must still give up within 1000 ms, with Read still waiting.
        EXPECT_LT(took, honoursClose ? 700ms : 1000ms);
        std::lock_guard lock(source->Lock);
        // In both cases the engine must have called Close before returning from the failed
        // creation.
        EXPECT_TRUE(source->Closed);
        // Wakes the Read that ignores Close, so its thread can finish.
        source->Released = true;
        source->Wake.notify_all();
    }
}
