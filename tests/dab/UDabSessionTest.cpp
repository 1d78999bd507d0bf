// The DAB session over the real tuner library (loaded over dlopen) replaying the fixture
// recordings: scan, playback through the engine's "No sound" device, labels, recording, and
// stopping at awkward moments.

#include "dab/UDabSession.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "dab/platform/URealtek.h"
#include "engine/platform/UEngine.h"
#include "engine/platform/UFFmpegDecoder.h"
#include "support/DabFixture.h"
#include "support/UAudioCapture.h"

using namespace std::chrono_literals;

namespace {

// The program directory under the build tree, passed to each TRealtek the fixture opens.
const std::filesystem::path kProgramDir = std::filesystem::path(TUNELARK_BINARY_DIR) / "app";
// Frequencies handed to ScanEnsemble and FindService; the settings file written by OpenTuner gives
// the blocks 5C and 12B the two fixture recordings.
constexpr std::int32_t kBlock5C = 178352;
constexpr std::int32_t kBlock12B = 225648;
constexpr std::uint32_t kOutRate = 48000;

// A private settings file for the tuner library, read when the device opens.
class DabSession : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name holds the process id and the test name, so parallel runs and
        // parameterised cases each get their own folder.
        FFolder = std::filesystem::temp_directory_path() /
                  ("tunelark-session-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override {
        ::unsetenv("TUNELARK_RTKDAB_CONFIG");
        std::filesystem::remove_all(FFolder);
    }
    // paced: in real time (playback); else as fast as the recordings can be read.
    std::unique_ptr<TRealtek> OpenTuner(bool paced, bool loop) {
        const auto file = FFolder / "rtkdab.ini";
        // The settings must be on disk and named in the environment before the TRealtek below is
        // constructed.
        std::ofstream(file) << "[Options]\nPaced=" << (paced ? 1 : 0) << "\nLoop=" << (loop ? 1 : 0)
                            << "\n[Sources]\n5C=" << DabFixture(kEnsembleA).string()
                            << "\n12B=" << DabFixture(kEnsembleB).string() << "\n";
        ::setenv("TUNELARK_RTKDAB_CONFIG", file.c_str(), 1);
        auto tuner = std::make_unique<TRealtek>(kProgramDir);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_FALSE(tuner->Error());
        return tuner;
    }

    std::filesystem::path FFolder;
};

// Sorted, so the comparisons below do not depend on the order in which the scan reports services.
std::vector<std::uint32_t> Sids(const TEnsembleScan& scan) {
    std::vector<std::uint32_t> sids;
    for (const auto& service : scan.Services) {
        sids.push_back(service.sid);
    }
    std::sort(sids.begin(), sids.end());
    return sids;
}

} // namespace

TEST_F(DabSession, ScanFindsTheServicesOfEachEnsembleAndNothingWithoutSignal) {
    auto tuner = OpenTuner(false, true);
    TDabSession session(*tuner);
    const auto a = session.ScanEnsemble(kBlock5C, 1);
    EXPECT_EQ(a.Label, "Test Ensemble A");
    EXPECT_EQ(Sids(a), (std::vector<std::uint32_t>{0xD13A, 0xD2B4, 0xD3C5, 0xD4D6, 0xD5E7}));
    const auto b = session.ScanEnsemble(kBlock12B, 1);
    EXPECT_EQ(b.Label, "Test Ensemble B");
    EXPECT_EQ(Sids(b), (std::vector<std::uint32_t>{0xD6F1, 0xD7A2, 0xD8B3, 0xD9C4}));
    for (const auto& service : b.Services) {
        EXPECT_EQ(service.frequency, kBlock12B);
    }
    // A frequency with no source in the settings file must give an empty label and no services,
    // not an error.
    const auto none = session.ScanEnsemble(174928, 1); // 5A: no source
    EXPECT_TRUE(none.Label.empty());
    EXPECT_TRUE(none.Services.empty());
    // By label in any case, or by SId, across ensembles.
    const std::vector<std::int32_t> both = {kBlock5C, kBlock12B};
    // The lower-case query shows that label matching ignores case.
    const auto byLabel = session.FindService(both, "layer ii 96K");
    ASSERT_TRUE(byLabel);
    EXPECT_EQ(byLabel->sid, 0xD9C4u);
    const auto bySid = session.FindService(both, "0xD2B4");
    ASSERT_TRUE(bySid);
    EXPECT_EQ(bySid->Name(), "Café Zürich");
    EXPECT_FALSE(session.FindService(both, "No Such Service"));
}

// One playback case: the service, the rate the engine should report after decoding, the tone
// frequency expected in the FFT, and the first dynamic label.
struct TPlayCase {
    const char* Name;
    std::uint32_t Sid;
    std::uint32_t Rate; // decoded rate the engine reports
    double Hz;
    const char* Label; // the first dynamic label
};

// gtest calls this to print a case, so failures show the case name instead of raw bytes.
void PrintTo(const TPlayCase& c, std::ostream* os) {
    *os << c.Name;
}

class DabSessionPlay : public DabSession, public ::testing::WithParamInterface<TPlayCase> {};

TEST_P(DabSessionPlay, ServicePlaysItsToneThroughTheEngineAndShowsItsLabel) {
    const auto& c = GetParam();
    auto tuner = OpenTuner(true, true);
    TDabSession session(*tuner);
    const std::vector<std::int32_t> frequencies = {kBlock5C};
    // The SId is given as decimal text here, while other tests use "0x" hex text.
    const auto service = session.FindService(frequencies, std::to_string(c.Sid));
    ASSERT_TRUE(service);

    TAudioCapture capture;
    auto engine = CreateAudioEngine(
        [&](std::span<const float> stereo, std::uint32_t) { capture.Add(stereo); });
    ASSERT_TRUE(engine->Init(0, kOutRate, 0));
    // The third argument is the DAB channel number that CurrentDABChannel reports until
    // StopService sets it back to -1.
    session.StartService(*service, TDabOutput{engine.get(), nullptr, {}}, 3);
    EXPECT_EQ(session.CurrentDABChannel(), 3);
    ASSERT_TRUE(session.WaitForAudio(5000ms));
    const auto channel = session.CreateEngineStream();
    ASSERT_NE(channel, 0u);
    ASSERT_TRUE(engine->ChannelPlay(channel, false));
    ASSERT_TRUE(WaitFor([&] { return session.StreamInfo().has_value(); }, 3000ms));
    EXPECT_EQ(session.StreamInfo()->Freq, c.Rate);
    EXPECT_TRUE(WaitFor([&] { return session.Label() == c.Label; }, 3000ms)) << session.Label();

    (void)capture.Take(); // the start may hold silence
    std::vector<float> heard;
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto more = capture.Take();
            heard.insert(heard.end(), more.begin(), more.end());
            // At least 24000 captured values are gathered (kOutRate / 2) before the level and the
            // tone are checked.
            return heard.size() >= kOutRate / 2;
        },
        4000ms));
    EXPECT_GT(Rms(heard), 0.1);
    // The tone by the engine's FFT: zero crossings are not reliable with SBR and PS.
    std::vector<float> fft(2048);
    // A 4096-point FFT returns 2048 magnitudes, 2048 × 4 bytes as floats.
    ASSERT_EQ(engine->ChannelGetData(channel, fft.data(), kDataFft4096), 2048u * sizeof(float));
    // Bin 0 (DC) is skipped so an offset cannot win over the tone.
    const auto peak = std::max_element(fft.begin() + 1, fft.end()) - fft.begin();
    const double binHz = static_cast<double>(kOutRate) / 4096;
    // binHz is 48000 / 4096 ≈ 11.72 Hz, so the 3000 Hz case expects a peak near bin 256, within
    // ±17.6 Hz.
    EXPECT_NEAR(static_cast<double>(peak) * binHz, c.Hz, 1.5 * binHz);
    EXPECT_EQ(session.Dropped(), 0u);

    session.StopService();
    EXPECT_EQ(session.CurrentDABChannel(), -1);
    // Stopping must also release the engine stream handle, not only the DAB channel.
    EXPECT_EQ(session.Channel(), 0u);
    engine->Free();
}

// The lambda turns each case's Name into the test name suffix, e.g.
// Fixtures/DabSessionPlay.ServicePlaysItsToneThroughTheEngineAndShowsItsLabel/LayerII.
INSTANTIATE_TEST_SUITE_P(Fixtures, DabSessionPlay,
                         ::testing::Values(TPlayCase{"DabPlusHeAacV2", 0xD4D6, 32000, 3000,
                                                     "Bravo PS: 3 kHz"},
                                           TPlayCase{"LayerII", 0xD5E7, 48000, 600,
                                                     "Classic DAB MPEG Layer II, 600 Hz"}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(DabSession, StopDuringStartAndLateCallbacksAfterStopAreHarmless) {
    auto tuner = OpenTuner(true, true);
    TDabSession session(*tuner);
    const std::vector<std::int32_t> frequencies = {kBlock5C};
    const auto service = session.FindService(frequencies, "Bravo PS");
    ASSERT_TRUE(service);
    auto engine = CreateAudioEngine([](std::span<const float>, std::uint32_t) {});
    ASSERT_TRUE(engine->Init(0, kOutRate, 0));

    // A start that is still waiting for its first data gives up when stopped.
    for (int round = 0; round < 3; ++round) {
        // gotAudio starts true, so the check on made below only applies when WaitForAudio really
        // returned false.
        std::atomic<bool> gotAudio{true};
        TEngineHandle made = 1;
        std::thread opener([&] {
            session.StartService(*service, TDabOutput{engine.get(), nullptr, {}});
            gotAudio = session.WaitForAudio(5000ms);
            made = session.CreateEngineStream();
        });
        // The stop lands at 0, 60 and 120 ms, catching the opener at different points of its
        // start.
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 60));
        const auto stopped = std::chrono::steady_clock::now();
        session.StopService();
        opener.join();
        // StopService must end the start well inside the 5 s WaitForAudio timeout, so a stop has
        // to wake the waiting opener.
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1000ms);
        // Whatever the opener got before the stop, nothing is left open after it.
        if (!gotAudio) {
            EXPECT_EQ(made, 0u);
        }
        // A second StopService on a stopped session must be harmless.
        session.StopService();
        EXPECT_EQ(session.Channel(), 0u);
        EXPECT_EQ(session.CurrentDABChannel(), -1);
    }

    // Playing, then stopped: data the tuner still delivers, and a callback that comes late,
    // change nothing.
    session.StartService(*service, TDabOutput{engine.get(), nullptr, {}});
    ASSERT_TRUE(session.WaitForAudio(5000ms));
    ASSERT_NE(session.CreateEngineStream(), 0u);
    session.StopService();
    // The unit count is taken after the stop, so any later change could only come from the late
    // data fed below.
    const auto units = session.Units();
    const auto superFrames = SubChannelUnits(DabFixture(kEnsembleA), service->subchid, true);
    ASSERT_FALSE(superFrames.empty());
    // A super frame is fed straight into the MSC callback after the stop, as a tuner thread would
    // deliver it.
    session.OnMscData(superFrames.front().Data, service->subchid);
    // The wait gives any decoding started by that frame time to show up in Units.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(session.Units(), units);
    EXPECT_EQ(session.Channel(), 0u);
    EXPECT_EQ(session.CreateEngineStream(), 0u);
    engine->Free();
}

TEST_F(DabSession, DabPlusRecordingIsAnMp4ThatFfmpegDecodesToTheTone) {
    // Unpaced and without looping, the recording is read once as fast as possible and then the
    // data stops.
    auto tuner = OpenTuner(false, false);
    TDabSession session(*tuner);
    const std::vector<std::int32_t> frequencies = {kBlock5C};
    const auto service = session.FindService(frequencies, "0xD13A");
    ASSERT_TRUE(service);
    const auto file = FFolder / "radio-sixteen.mp4";
    session.StartService(*service, TDabOutput{nullptr, nullptr, file});
    ASSERT_TRUE(session.WaitForAudio(5000ms));
    // Read once without pacing: the recording ends when no data came for a while.
    EXPECT_TRUE(
        WaitFor([&] { return TDabSession::TClock::now() - session.LastData() > 300ms; }, 5000ms));
    session.StopService();
    // All 65 super frames of six access units each, from the first frame of the recording.
    EXPECT_EQ(session.Units(), 65u);
    // 65 super frames × 6 access units = 390, and CloseRecording reports the same count.
    EXPECT_EQ(session.CloseRecording(), 390u);
    EXPECT_EQ(session.Label(), "Now: A440 by The Tuning Forks");

    TDecoderOptions options;
    options.OutRate = kOutRate;
    std::int64_t size = 0;
    // size is an output parameter of OpenFFmpegUrl.
    auto decoder = OpenFFmpegUrl(file.string(), options, size);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->Format().Chans, 2u);
    std::vector<float> pcm;
    // Decode appends to pcm until it returns false at the end of the file.
    while (decoder->Decode(pcm)) {
    }
    std::vector<float> left;
    // With two interleaved channels, the even indices are the left channel.
    for (std::size_t i = 0; i < pcm.size(); i += 2) {
        left.push_back(pcm[i]);
    }
    // 390 access units should give about 7.8 s at the output rate.
    EXPECT_NEAR(static_cast<double>(left.size()) / kOutRate, 7.8, 0.1);
    // The tone must be within 1 % of 440 Hz, ±4.4 Hz.
    EXPECT_NEAR(ToneHz(left, kOutRate), 440.0, 440.0 * 0.01);
}
