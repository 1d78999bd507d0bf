// The player's DAB receiver over the real tuner library replaying the fixture recordings: the
// service list file, the band scan, the "DAB Radio" folder and every service played through the
// playback controller to its tone with its label as the title.

#include "player/UDabPlayback.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <unistd.h>

#include "core/UAnonymousThread.h"
#include "core/UIniFile.h"
#include "core/UUiThread.h"
#include "dab/platform/URealtek.h"
#include "directory/UVirtualTree.h"
#include "engine/platform/UEngine.h"
#include "player/ULogoCache.h"
#include "player/UPlaybackController.h"
#include "recording/UPlayRecording.h"
#include "recording/UVCR.h"
#include "support/DabFixture.h"
#include "support/UAudioCapture.h"
#include "support/UAudioFileCheck.h"
#include "support/UPrivateConfig.h"
#include "support/UQuietPlayerView.h"
#include "support/URtlTcpTestServer.h"
#include "tunelark-dab-modulate/UEtiEncoder.h"
#include "tunelark-dab-modulate/UIqFileWriter.h"
#include "tunelark-dab-modulate/UOfdmModulator.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kProgramDir = fs::path(TUNELARK_BINARY_DIR) / "app";
constexpr std::int32_t kBlock5C = 178352;
constexpr std::int32_t kBlock12B = 225648;
constexpr std::uint32_t kOutRate = 48000;

TDabChannel Service(std::uint32_t sid, const char* name) {
    TDabChannel c;
    c.subchid = 1;
    c.sid = sid;
    std::copy_n(name, std::min<std::size_t>(std::char_traits<char>::length(name), 16),
                c.name.begin());
    c.frequency = kBlock5C;
    return c;
}

fs::path TempFolder(const std::string& what) {
    const auto folder =
        fs::temp_directory_path() / ("tunelark-dabplay-" + std::to_string(::getpid()) + "-" + what);
    fs::create_directories(folder);
    return folder;
}

// Forwards to the real tuner and notes every frequency tuned.
class TCountingTuner final : public IDabTuner {
public:
    explicit TCountingTuner(IDabTuner& tuner) : FTuner(tuner) {}
    void SetListener(IDabTunerListener* listener) override { FTuner.SetListener(listener); }
    void Tune(std::int32_t kHz, std::int32_t bandwidth) override {
        {
            std::lock_guard lock(FLock);
            FTuned.push_back(kHz);
        }
        FTuner.Tune(kHz, bandwidth);
    }
    bool SignalPresent() override { return FTuner.SignalPresent(); }
    bool SignalLocked() override { return FTuner.SignalLocked(); }
    std::int32_t SignalQuality() override { return FTuner.SignalQuality(); }
    bool NoSignal() override { return FTuner.NoSignal(); }
    void AddSubChannel(const TDabChannel& service) override { FTuner.AddSubChannel(service); }
    void RemoveSubChannel(const TDabChannel& service) override { FTuner.RemoveSubChannel(service); }
    std::vector<std::int32_t> Tuned() {
        std::lock_guard lock(FLock);
        return FTuned;
    }

private:
    IDabTuner& FTuner;
    std::mutex FLock;
    std::vector<std::int32_t> FTuned;
};

// A private settings file for the tuner library with 5C and 12B mapped to the recordings.
std::unique_ptr<TRealtek> OpenTuner(const fs::path& folder, bool paced) {
    const auto file = folder / "rtkdab.ini";
    std::ofstream(file) << "[Options]\nPaced=" << (paced ? 1 : 0)
                        << "\nLoop=1\n[Sources]\n5C=" << DabFixture(kEnsembleA).string()
                        << "\n12B=" << DabFixture(kEnsembleB).string() << "\n";
    ::setenv("TUNELARK_RTKDAB_CONFIG", file.c_str(), 1);
    auto tuner = std::make_unique<TRealtek>(kProgramDir);
    EXPECT_FALSE(tuner->Error());
    return tuner;
}

bool HasSource(std::int32_t kHz) {
    return kHz == kBlock5C || kHz == kBlock12B;
}

} // namespace

TEST(DabChannelList, FileHoldsWholeRecordsAndSavesAtomically) {
    const auto folder = TempFolder("list");
    const auto file = folder / "dabradio.dat";
    const std::vector<TDabChannel> two = {Service(0xD13A, "Radio"), Service(0xD2B4, "Zwei")};
    ASSERT_TRUE(SaveDabChannels(file, two));
    EXPECT_EQ(fs::file_size(file), 72u);
    EXPECT_EQ(LoadDabChannels(file), two);
    // A final piece shorter than a record is not taken.
    std::ofstream(file, std::ios::app | std::ios::binary) << std::string(20, 'x');
    EXPECT_EQ(LoadDabChannels(file), two);
    EXPECT_TRUE(LoadDabChannels(folder / "missing.dat").empty());
    // A file that cannot be written leaves the old one.
    EXPECT_FALSE(SaveDabChannels(folder / "no-such-folder" / "dabradio.dat", two));
    ASSERT_TRUE(SaveDabChannels(file, {}));
    EXPECT_EQ(fs::file_size(file), 0u);
    fs::remove_all(folder);
}

TEST(DabChannelList, FolderHoldsOneStationPerServiceAndIsReplacedByTheNextScan) {
    TVirtualTree tree("Station");
    (void)tree.Add(tree.Find(1)); // another folder of the database
    TDabServiceList list{
        {Service(0xD001, "Radio"), Service(0xD002, "Grüße aus Köln"), Service(0xD003, "Radio")},
        {"Radio", "Grüße aus Köln!!", "Radio"},
        {"Ensemble Eins", "", "Ensemble Zwei"}};
    list.Channels[2].frequency = kBlock12B;
    AddDabFolder(tree, list);
    const PVirtualNode folder = tree.Find(kDabFolderId);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->Caption, "DAB Radio");
    ASSERT_EQ(folder->ChildNodes.size(), 3u);
    for (std::size_t i = 0; i < list.Labels.size(); ++i) {
        const auto& station = *folder->ChildNodes[i];
        EXPECT_EQ(station.id, static_cast<std::int32_t>(i));
        EXPECT_EQ(station.Url, "DAB:" + std::to_string(i));
        EXPECT_EQ(station.Caption, list.Labels[i]);
        EXPECT_EQ(station.ThumbNail, LogoFileName(station.Caption, ".png"));
    }
    // Two services of the same name keep their own numbers and tell their ensembles apart.
    EXPECT_EQ(folder->ChildNodes[2]->Caption, "Radio");
    EXPECT_EQ(folder->ChildNodes[0]->Description, "Ensemble Eins (5C)");
    EXPECT_EQ(folder->ChildNodes[1]->Description, "5C");
    EXPECT_EQ(folder->ChildNodes[2]->Description, "Ensemble Zwei (12B)");

    AddDabFolder(tree, TDabServiceList{{Service(0xD004, "Neu")}, {"Neu"}, {}});
    ASSERT_NE(tree.Find(kDabFolderId), nullptr);
    EXPECT_EQ(tree.Find(kDabFolderId)->ChildNodes.size(), 1u);
    EXPECT_EQ(tree.Find(1)->ChildNodes.size(), 2u);
    // A scan that finds nothing leaves no folder.
    AddDabFolder(tree, TDabServiceList{});
    EXPECT_EQ(tree.Find(kDabFolderId), nullptr);
}

TEST(DabChannelList, WholeLabelsComeFromBesideTheListAndNeverShowASplitCharacter) {
    const auto folder = TempFolder("labels");
    const auto file = folder / "dabradio.dat";
    // "Grüße aus Köln!!" is 19 bytes of UTF-8: the record keeps 16, ending inside the "ö"
    // when cut one byte earlier.
    const std::string full = "Grüße aus Köln!!";
    TDabServiceList list{
        {Service(0xD001, full.c_str()), Service(0xD002, "Kurz")}, {full, "Kurz"}, {"", ""}};
    auto cut = Service(0xD003, "Grüße aus K\xC3");
    EXPECT_EQ(list.Channels[0].Name(), "Grüße aus Köl");
    EXPECT_EQ(cut.Name(), "Grüße aus K");
    EXPECT_EQ(DropCutCharacter("ab\xE2\x82"), "ab");
    EXPECT_EQ(DropCutCharacter("ab\xE2\x82\xAC"), "ab\xE2\x82\xAC");

    ASSERT_TRUE(SaveDabChannels(file, list.Channels));
    ASSERT_TRUE(SaveDabLabels(file, list));
    EXPECT_EQ(LoadDabLabels(file, list.Channels), list.Labels);
    // Labels of another list (a copied dabradio.dat) are not taken for these records.
    auto other = list.Channels;
    other[0].sid = 0xD009;
    EXPECT_EQ(LoadDabLabels(file, other), (std::vector<std::string>{"Grüße aus Köl", "Kurz"}));
    std::ofstream(DabLabelsFile(file)) << "[{\"sid\": \"x\"}, 7";
    EXPECT_EQ(LoadDabLabels(file, list.Channels),
              (std::vector<std::string>{"Grüße aus Köl", "Kurz"}));
    fs::remove_all(folder);
}

TEST(DabChannelList, AddressesProgressAndSignalColours) {
    const std::map<std::string, std::int32_t> numbers = {{"DAB:0", 0},
                                                         {"DAB:7", 7},
                                                         {"DAB:radio", 0},
                                                         {"DAB:", 0},
                                                         {"DAB:-3", 0},
                                                         {"DAB:99999999999", 0},
                                                         {"http://radio.example/DAB:2", 2},
                                                         {"http://x/stream", -1}};
    for (const auto& [address, number] : numbers) {
        EXPECT_EQ(DabServiceNumber(address), number) << address;
    }
    EXPECT_EQ(ScanPercent(0, 66), 0.0);
    EXPECT_EQ(ScanPercent(65, 66), 100.0);
    EXPECT_EQ(ScanPercent(0, 1), 100.0);
    EXPECT_EQ(FormatScanText("Found Channels: %d\rCurrent Ensemble: %s", 9, "12B"),
              "Found Channels: 9\rCurrent Ensemble: 12B");
    // Only one of each is filled in.
    EXPECT_EQ(FormatScanText("%d %d %s %s %%", 1, "5A"), "1 %d 5A %s %%");
    const std::map<std::int32_t, std::uint32_t> colours = {
        {100, 0xF000F931}, {80, 0xF000F931}, {79, 0xF0EFC411}, {50, 0xF0EFC411},
        {49, 0xF0B52808},  {1, 0xF0B52808},  {0, 0xF0E0E0E0},  {-1, 0xF0E0E0E0}};
    for (const auto& [quality, colour] : colours) {
        EXPECT_EQ(SignalColor(quality), colour) << quality;
    }
}

class DabPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One scan of the two mapped blocks, read as fast as possible, for every test.
        GFolder = TempFolder("suite");
        auto tuner = OpenTuner(GFolder, false);
        TDabSession session(*tuner);
        std::vector<TDabChannel> all;
        for (const auto kHz : {kBlock5C, kBlock12B}) {
            const auto scan = session.ScanEnsemble(kHz, 1);
            all.insert(all.end(), scan.Services.begin(), scan.Services.end());
        }
        ASSERT_TRUE(SaveDabChannels(GFolder / "dabradio.dat", all));
    }
    static void TearDownTestSuite() {
        ::unsetenv("TUNELARK_RTKDAB_CONFIG");
        fs::remove_all(GFolder);
    }
    void SetUp() override { SetUiThread(&FUi); }
    void TearDown() override {
        FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
        SetUiThread(nullptr);
    }

    static fs::path GFolder;
    TQueuedUiThread FUi;
};

fs::path DabPlayback::GFolder;

TEST_F(DabPlayback, EuropeScanTunesOnlyMappedBlocksAndStoresEveryLabelledService) {
    const auto folder = TempFolder("scan");
    auto realTuner = OpenTuner(folder, false);
    TCountingTuner tuner(*realTuner);
    TDabPlayback dab(tuner, folder / "dabradio.dat", HasSource);
    const auto plan = FindBandPlan("Europe TDAB");
    ASSERT_TRUE(plan);
    std::vector<TScanProgress> progress;
    std::optional<TDabServiceList> done;
    ASSERT_TRUE(dab.StartScan(
        plan->Blocks, [&](const TScanProgress& p) { progress.push_back(p); },
        [&](const TDabServiceList& list) { done = list; }));
    EXPECT_TRUE(dab.Scanning());
    EXPECT_FALSE(dab.StartScan(plan->Blocks, {}, {})); // one at a time
    ASSERT_TRUE(FUi.PumpUntil([&] { return done.has_value(); }, 60000));

    // One report per block and one more after each ensemble found, which names it.
    ASSERT_EQ(progress.size(), 68u);
    EXPECT_EQ(progress.front().Block, "2A");
    EXPECT_EQ(progress.front().Percent, 0.0);
    EXPECT_EQ(progress.front().Ensemble, "");
    EXPECT_EQ(FormatScanText("Current Ensemble: %s", progress.front()), "Current Ensemble: 2A");
    std::vector<std::string> ensembles;
    for (std::size_t i = 1; i < progress.size(); ++i) {
        if (progress[i].Block == progress[i - 1].Block) {
            ensembles.push_back(progress[i].Ensemble);
            EXPECT_EQ(FormatScanText("Current Ensemble: %s", progress[i]),
                      "Current Ensemble: " + progress[i].Ensemble);
        }
    }
    EXPECT_EQ(ensembles, (std::vector<std::string>{"Test Ensemble A", "Test Ensemble B"}));
    EXPECT_EQ(progress.back().Block, "LP");
    EXPECT_EQ(progress.back().Percent, 100.0);
    EXPECT_EQ(progress.back().Found, 9u);
    EXPECT_EQ(progress.back().Ensemble, "Test Ensemble B");
    // Blocks without a source are passed over without tuning.
    EXPECT_EQ(tuner.Tuned(), (std::vector<std::int32_t>{kBlock5C, kBlock12B}));
    std::vector<std::uint32_t> sids;
    ASSERT_EQ(done->Labels.size(), done->Channels.size());
    for (std::size_t i = 0; i < done->Channels.size(); ++i) {
        sids.push_back(done->Channels[i].sid);
        EXPECT_EQ(done->Labels[i], done->Channels[i].Name()); // all fit in 16 bytes
    }
    std::sort(sids.begin(), sids.end());
    EXPECT_EQ(sids, (std::vector<std::uint32_t>{0xD13A, 0xD2B4, 0xD3C5, 0xD4D6, 0xD5E7, 0xD6F1,
                                                0xD7A2, 0xD8B3, 0xD9C4}));
    EXPECT_EQ(dab.Channels(), done->Channels);
    EXPECT_EQ(dab.Captions(), done->Labels);
    ASSERT_EQ(done->Ensembles.size(), done->Channels.size());
    for (std::size_t i = 0; i < done->Channels.size(); ++i) {
        EXPECT_EQ(done->Ensembles[i],
                  done->Channels[i].frequency == kBlock5C ? "Test Ensemble A" : "Test Ensemble B");
    }
    EXPECT_EQ(LoadDabChannels(folder / "dabradio.dat"), done->Channels);
    EXPECT_EQ(LoadDabLabels(folder / "dabradio.dat", done->Channels), done->Labels);
    // The saved list gives the same rows after a restart.
    EXPECT_EQ(LoadDabServiceList(folder / "dabradio.dat"), *done);
    dab.LoadChannels();
    EXPECT_EQ(dab.List(), *done);
    fs::remove_all(folder);
}

TEST_F(DabPlayback, ScanEndsPromptlyWhenTheWindowCloses) {
    const auto folder = TempFolder("close");
    auto tuner = OpenTuner(folder, true);
    const auto plan = FindBandPlan("Taiwan VB");
    {
        TDabPlayback dab(*tuner, folder / "dabradio.dat"); // every block polled
        ASSERT_TRUE(dab.StartScan(plan->Blocks, {}, {}));
        std::this_thread::sleep_for(100ms);
        const auto closing = std::chrono::steady_clock::now();
        dab.Shutdown();
        EXPECT_TRUE(WaitFor([&] { return !dab.Scanning(); }, 2000ms));
        EXPECT_LT(std::chrono::steady_clock::now() - closing, 2000ms);
    }
    // An interrupted scan does not replace the saved list.
    EXPECT_FALSE(fs::exists(folder / "dabradio.dat"));
    fs::remove_all(folder);
}

struct TServiceCase {
    const char* Name;
    std::uint32_t Sid;
    double Hz;
};

void PrintTo(const TServiceCase& c, std::ostream* os) {
    *os << c.Name;
}

using TDabView = TQuietPlayerView;

// The window's wiring without widgets: controller, engine on "No sound", the DAB hooks.
class DabPlayer : public DabPlayback {
protected:
    void SetUp() override {
        DabPlayback::SetUp();
        FTuner = OpenTuner(GFolder, true);
        FDab = std::make_unique<TDabPlayback>(*FTuner, GFolder / "dabradio.dat", HasSource);
        FDab->LoadChannels();
        FEngine = CreateAudioEngine(
            [this](std::span<const float> stereo, std::uint32_t) { FCapture.Add(stereo); });
        ASSERT_TRUE(FEngine->Init(0, kOutRate, 0));
        FPlayer = std::make_unique<TPlaybackController>(FEngine.get(), FView);
        FDab->OpenFor(*FPlayer);
    }
    void TearDown() override {
        if (FPlayer) {
            FPlayer->StopVideo();
            FDab->Shutdown();
            DabPlayback::TearDown();
            FPlayer.reset();
        }
        FDab.reset();
        FEngine.reset();
        FTuner.reset();
    }
    std::int32_t Number(std::uint32_t sid) {
        const auto list = FDab->Channels();
        const auto at = std::find_if(list.begin(), list.end(),
                                     [&](const TDabChannel& c) { return c.sid == sid; });
        return at == list.end() ? -1 : static_cast<std::int32_t>(at - list.begin());
    }
    bool WaitPlaying() {
        return FUi.PumpUntil(
            [&] { return !FPlayer->Tuning() && FPlayer->Playstate() == TPlaystate::psPlay; },
            10000);
    }

    TDabView FView;
    TAudioCapture FCapture;
    std::unique_ptr<TRealtek> FTuner;
    std::unique_ptr<TDabPlayback> FDab;
    std::unique_ptr<IAudioEngine> FEngine;
    std::unique_ptr<TPlaybackController> FPlayer;
};

class DabPlayerService : public DabPlayer, public ::testing::WithParamInterface<TServiceCase> {};

TEST_P(DabPlayerService, PlaysToItsToneWithTheLabelAsTitle) {
    const auto& c = GetParam();
    const auto number = Number(c.Sid);
    ASSERT_GE(number, 0);
    FPlayer->LoadFromFile("DAB:" + std::to_string(number), false);
    ASSERT_TRUE(WaitPlaying());
    EXPECT_TRUE(FPlayer->IsDAB());
    EXPECT_TRUE(FView.RecordEnabled);
    EXPECT_EQ(FDab->CurrentService(), number);
    // The details name the service's sub-channel; a recording has no SNR to tell.
    const TStreamDetails details = FPlayer->Details();
    ASSERT_TRUE(details.Dab.has_value());
    EXPECT_EQ(details.Dab->SId, c.Sid);
    EXPECT_FALSE(details.Dab->Block.empty());
    EXPECT_GT(details.Dab->BitRate, 0u);
    EXPECT_FALSE(details.Dab->Protection.empty());
    EXPECT_FALSE(details.Dab->SnrDb.has_value());
    EXPECT_EQ(details.Codec, details.Dab->DabPlus ? "AAC" : "MPEG Layer II");
    EXPECT_EQ(details.StreamUrl, "DAB:" + std::to_string(number));

    (void)FCapture.Take(); // the start may hold silence
    std::vector<float> heard;
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto more = FCapture.Take();
            heard.insert(heard.end(), more.begin(), more.end());
            return heard.size() >= kOutRate / 2;
        },
        4000ms));
    EXPECT_GT(Rms(heard), 0.1);
    std::vector<float> fft(2048);
    ASSERT_EQ(FEngine->ChannelGetData(FPlayer->Channel(), fft.data(), kDataFft4096),
              2048u * sizeof(float));
    const auto peak = std::max_element(fft.begin() + 1, fft.end()) - fft.begin();
    const double binHz = static_cast<double>(kOutRate) / 4096;
    EXPECT_NEAR(static_cast<double>(peak) * binHz, c.Hz, 1.5 * binHz);
    if (c.Sid == 0xD7A2) {
        // No label; the slideshow's pictures instead, kept in a bounded folder.
        ASSERT_TRUE(WaitFor([&] { return FDab->Slide().has_value(); }, 4000ms));
        const auto slide = FDab->Slide();
        EXPECT_TRUE(slide->IsJpeg() || slide->IsPng());
        const auto slides = GFolder / "slides";
        const auto file = SaveSlide(slides, *slide, 2);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(ReadFile(file), slide->Body);
        for (std::size_t size : {400u, 500u, 600u}) {
            TMotObject other = *slide;
            other.Body.resize(size, 0x42);
            (void)SaveSlide(slides, other, 2);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(slides), fs::directory_iterator()), 2);
    }
    // The window's tick hands the label over as the title.
    if (c.Sid != 0xD7A2) {
        ASSERT_TRUE(WaitFor([&] { return !FDab->Label().empty(); }, 4000ms));
        const std::string label = FDab->Label();
        const std::string artist = FDab->Artist();
        const std::string title = FDab->Title();
        FPlayer->ShowDabLabel(label, artist, title);
        EXPECT_EQ(FView.Title, label);
        const bool tagged = !artist.empty() && !title.empty();
        EXPECT_EQ(FPlayer->CurrentTitle(), tagged ? title : label);
        EXPECT_EQ(FPlayer->CurrentArtist(), tagged ? artist : std::string());
    }
    FPlayer->StopVideo();
    EXPECT_FALSE(FPlayer->IsDAB());
    EXPECT_EQ(FDab->CurrentService(), -1);
    EXPECT_EQ(FDab->Session().Channel(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DabPlayerService,
                         ::testing::Values(TServiceCase{"RadioSixteen", 0xD13A, 440},
                                           TServiceCase{"CafeZurichA", 0xD2B4, 1000},
                                           TServiceCase{"AlphaSbr", 0xD3C5, 2000},
                                           TServiceCase{"BravoPs", 0xD4D6, 3000},
                                           TServiceCase{"ClassicMp2", 0xD5E7, 600},
                                           TServiceCase{"CafeZurichB", 0xD6F1, 1500},
                                           TServiceCase{"PicturesOnly", 0xD7A2, 800},
                                           TServiceCase{"Lsf24kMp2", 0xD8B3, 2500},
                                           TServiceCase{"LayerII96k", 0xD9C4, 1250}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(DabPlayer, StopDuringTheFirstDataWaitAndLateDataAfterStopAreHarmless) {
    const auto number = Number(0xD4D6);
    ASSERT_GE(number, 0);
    for (const auto wait : {0ms, 50ms, 150ms}) {
        FPlayer->LoadFromFile("DAB:" + std::to_string(number), false);
        std::this_thread::sleep_for(wait);
        FPlayer->StopVideo();
        ASSERT_TRUE(FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 2000));
        EXPECT_EQ(FPlayer->Channel(), 0u);
        EXPECT_FALSE(FPlayer->Tuning());
        EXPECT_EQ(FDab->CurrentService(), -1);
    }
    FPlayer->LoadFromFile("DAB:" + std::to_string(number), false);
    ASSERT_TRUE(WaitPlaying());
    FPlayer->StopVideo();
    const auto units = FDab->Session().Units();
    const auto channel = FDab->Channels()[static_cast<std::size_t>(number)];
    const auto superFrames = SubChannelUnits(DabFixture(kEnsembleA), channel.subchid, true);
    ASSERT_FALSE(superFrames.empty());
    FDab->Session().OnMscData(superFrames.front().Data, channel.subchid);
    EXPECT_EQ(FDab->Session().Units(), units);
    EXPECT_EQ(FDab->Session().Channel(), 0u);
}

TEST_F(DabPlayer, DlPlusArtistAndTitleLiveOnlyAsLongAsTheirLabel) {
    const auto number = Number(0xD13A);
    ASSERT_GE(number, 0);
    FPlayer->LoadFromFile("DAB:" + std::to_string(number), false);
    ASSERT_TRUE(WaitPlaying());
    FPlayer->ShowDabLabel("Johann Strau\xC3\x9F - Walzer", "Johann Strau\xC3\x9F", "Walzer");
    EXPECT_EQ(FPlayer->CurrentArtist(), "Johann Strau\xC3\x9F");
    EXPECT_EQ(FPlayer->CurrentTitle(), "Walzer");
    EXPECT_EQ(FView.Title, "Johann Strau\xC3\x9F - Walzer");
    // The next label carries no tags: no artist is left over from the one before.
    FPlayer->ShowDabLabel("Letzte Meldung", "", "");
    EXPECT_EQ(FPlayer->CurrentArtist(), "");
    EXPECT_EQ(FPlayer->CurrentTitle(), "Letzte Meldung");
    EXPECT_EQ(FView.Title, "Letzte Meldung");
    FPlayer->StopVideo();
}

TEST_F(DabPlayer, AnAddressOutsideTheListFailsAtOnceAndTextPlaysTheFirstService) {
    FPlayer->LoadFromFile("DAB:42", false);
    ASSERT_TRUE(FUi.PumpUntil([&] { return !FPlayer->Tuning(); }, 1000));
    EXPECT_EQ(FPlayer->Channel(), 0u);
    FPlayer->LoadFromFile("DAB:first", false);
    ASSERT_TRUE(WaitPlaying());
    EXPECT_EQ(FDab->CurrentService(), 0);
}

// The Record command as the window runs it (TPlayRecording over the session's recorder):
// named by the recorder's scheme, DAB+ as MP4 and Layer II raw, the file holding the tone.
TEST_F(DabPlayer, RecordsWhatPlaysAsMp4ForDabPlusAndRawLayerIIForDab) {
    const auto folder = TempFolder("record");
    fs::create_directories(folder / "rec");
    TIniFile ini(folder / "tunelark.ini");
    ini.WriteString(kRecorderGeneral, kKeyRecordingDir, (folder / "rec").string());
    ini.WriteString(kRecorderGeneral, kKeyNameScheme, "%station_%title");
    ini.WriteBool(kRecorderGeneral, kKeyAutoSplit, false);
    {
        TVCR vcr(ini, (folder / "music").string());
        const auto recording = std::make_shared<TPlayRecording>(FEngine.get(), vcr);
        FDab->RecordFor(recording);
        struct TCase {
            std::uint32_t Sid;
            const char* Name;
            const char* Probed;
            double Hz;
        };
        // HE-AAC v2 is stored with its 16 kHz core configuration (SBR and PS signalled
        // implicitly), which is what ffprobe reports before decoding.
        for (const auto& c : {TCase{0xD13A, "Radio_Tone.m4a", "aac,48000,2", 440},
                              TCase{0xD5E7, "Classic_Tone.mp2", "mp2,48000,2", 600},
                              TCase{0xD4D6, "Bravo_Tone.m4a", "aac,16000,2", 3000}}) {
            FPlayer->LoadFromFile("DAB:" + std::to_string(Number(c.Sid)), false);
            ASSERT_TRUE(WaitPlaying());
            ASSERT_TRUE(WaitFor([&] { return FDab->Session().StreamInfo().has_value(); }, 3000ms));
            const std::string station =
                std::string(c.Name).substr(0, std::string(c.Name).find('_'));
            std::string error;
            ASSERT_TRUE(recording->StartRecord(FPlayer->Channel(), station, station, "Tone", error))
                << error;
            const fs::path file = folder / "rec" / c.Name;
            EXPECT_EQ(recording->Path(), file.string());
            ASSERT_TRUE(WaitFor([&] { return recording->Size() > 6000; }, 8000ms)) << c.Name;
            recording->StopRecord();
            EXPECT_EQ(ProbeAudio(file), c.Probed) << file;
            const auto left = DecodeFirstChannel(file, kOutRate);
            ASSERT_GT(left.size(), kOutRate / 4) << file;
            EXPECT_NEAR(ToneFrequency(left, kOutRate), c.Hz, c.Hz * 0.02) << file;
            FPlayer->StopVideo();
        }
        // Nothing of the receiver's plays: not its channel, nothing recorded through it.
        EXPECT_EQ(FDab->RecordExtension(FPlayer->Channel()), "");
        EXPECT_EQ(FDab->RecordExtension(12345), "");
        std::string error;
        EXPECT_EQ(FDab->CreateRecordTarget((folder / "none.m4a").string(), error), nullptr);
        EXPECT_FALSE(error.empty());
        FDab->RecordFor({});
    }
    fs::remove_all(folder);
}

// Our transmitter's baseband of the first 96 frames of ensemble A (2.3 s, 8-bit I/Q as rtl_tcp
// sends it), for a server that loops it.
std::vector<std::uint8_t> BasebandOfEnsembleA(const fs::path& folder) {
    EXPECT_TRUE(WriteIqRecording(DabFixture(kEnsembleA), folder / "5c.u8", std::nullopt, 96));
    return ReadFile(folder / "5c.u8");
}

// A service plays from an rtl_tcp server (a stick on the network) until the server goes for
// good: the player stops it and says why, the DAB menu's receiver stays usable, and once the
// server is back, Play brings the service back without a restart.
TEST_F(DabPlayback, ALostReceiverStopsTheServiceWithTheReasonAndPlayTriesAgain) {
    const auto folder = TempFolder("lost");
    // Choosing and playing a station writes the settings.
    const auto config = UsePrivateConfigFolder("tunelark-dablost");
    const auto baseband = BasebandOfEnsembleA(folder);
    ASSERT_FALSE(baseband.empty());
    const auto serve = [&](std::uint16_t port) {
        return std::make_unique<TRtlTcpTestServer>(
            TRtlTcpServerOptions{{}, baseband, {}, 2 * kDabSampleRate, port});
    };
    auto server = serve(0);
    const std::uint16_t port = server->Port();
    ASSERT_NE(port, 0);
    fs::copy_file(GFolder / "dabradio.dat", folder / "dabradio.dat");
    std::ofstream(folder / "rtkdab.ini") << "[Sources]\n5C=rtltcp:127.0.0.1:" << port << "\n";
    ::setenv("TUNELARK_RTKDAB_CONFIG", (folder / "rtkdab.ini").c_str(), 1);
    {
        TRealtek tuner(kProgramDir);
        ASSERT_FALSE(tuner.Error());
        TDabPlayback dab(tuner, folder / "dabradio.dat", HasSource);
        dab.LoadChannels();
        const auto list = dab.Channels();
        const auto bravo = std::find_if(list.begin(), list.end(),
                                        [](const TDabChannel& c) { return c.sid == 0xD4D6; });
        ASSERT_NE(bravo, list.end());
        const std::string address = "DAB:" + std::to_string(bravo - list.begin());
        auto engine = CreateAudioEngine([](std::span<const float>, std::uint32_t) {});
        ASSERT_TRUE(engine->Init(0, kOutRate, 0));
        TQuietPlayerView view;
        TPlaybackController player(engine.get(), view);
        dab.OpenFor(player);
        const auto playing = [&] {
            return FUi.PumpUntil(
                [&] { return !player.Tuning() && player.Playstate() == TPlaystate::psPlay; },
                60000);
        };

        player.DoRadioSelect(true, address, "Bravo PS", "", "", TItemType::itRadio, 0);
        ASSERT_TRUE(playing()) << view.Title;
        ASSERT_TRUE(player.IsDAB());
        // A receiver that demodulates the signal itself tells how clean it is.
        const TStreamDetails details = player.Details();
        ASSERT_TRUE(details.Dab.has_value());
        EXPECT_EQ(details.Dab->SId, 0xD4D6u);
        ASSERT_TRUE(details.Dab->SnrDb.has_value());
        EXPECT_GT(*details.Dab->SnrDb, 0.F);
        server.reset();
        ASSERT_TRUE(FUi.PumpUntil(
            [&] { return view.Title.starts_with("DAB receiver lost: ") && !player.IsDAB(); },
            60000))
            << view.Title;
        EXPECT_EQ(player.Playstate(), TPlaystate::psStop);
        EXPECT_TRUE(player.StreamFailed());
        EXPECT_EQ(player.Channel(), 0u);
        EXPECT_EQ(dab.CurrentService(), -1);
        EXPECT_NE(view.Title.find("127.0.0.1"), std::string::npos) << view.Title;
        // The receiver stays usable: a scan of the lost block finds nothing and returns.
        EXPECT_TRUE(dab.Session().ScanEnsemble(kBlock5C, 1).Services.empty());

        // Plugged in again: Play opens the service anew.
        server = serve(port);
        ASSERT_EQ(server->Port(), port);
        ASSERT_TRUE(player.CanPlay());
        player.actPlayExecute(TPlayAction::paPlay);
        ASSERT_TRUE(playing()) << view.Title;
        EXPECT_TRUE(player.IsDAB());
        EXPECT_FALSE(player.StreamFailed());
        player.StopVideo();
        dab.Shutdown();
        ASSERT_TRUE(FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000));
    }
    ReleaseIniFile();
    fs::remove_all(config);
    fs::remove_all(folder);
}
