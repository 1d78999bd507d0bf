#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include "core/USettings.h"
#include "directory/UVirtualTree.h"
#include "engine/UAudioEngine.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "support/UUpdateDatabase.h"
#include "ui/controls/UPlayerArea.h"
#include "ui/windows/UEqualizerForm.h"
#include "ui/windows/UMainForm.h"

namespace {

namespace fs = std::filesystem;

// The window as the program folder would hold it: the plug-in helper and "Visuals" beside it.
class VisualsWindow : public testing::Test {
protected:
    void SetUp() override {
        if (TestMp3Bytes().empty()) {
            GTEST_SKIP() << "the ffmpeg command is not available";
        }
        SetProgramDir(std::string(TUNELARK_BINARY_DIR) + "/app/");
        FTitle = std::make_shared<TStreamTitle>("Test Artist - Song");
        FServer.Handle("/live", IcyStream(FTitle, 60));
        TVirtualTree tree("Local Directory");
        PVirtualNode station = tree.Add(tree.Root());
        station->Caption = "Loopback FM";
        station->Url = FServer.Url("/live");
        FDatabase = std::make_unique<TUpdateDatabase>(tree);
    }
    void TearDown() override {
        SetProgramDir("");
        FDatabase.reset();
    }
    // Plays the one station of the list.
    static void Play(TfrmMain& form) {
        auto* list = form.findChild<QTreeWidget*>("tvMain");
        ASSERT_TRUE(WaitFor([&] { return RowTitles(list) == QStringList{"Loopback FM"}; }));
        list->setCurrentItem(list->topLevelItem(0));
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return form.Player().Playstate() == TPlaystate::psPlay; }));
    }

    TTestHttpServer FServer;
    std::shared_ptr<TStreamTitle> FTitle;
    std::unique_ptr<TUpdateDatabase> FDatabase;
};

// With TUNELARK_SHOT_DIR set (a run under a real display), saves the screen as name.png.
void Shot(const char* name) {
    const char* folder = std::getenv("TUNELARK_SHOT_DIR");
    if (folder == nullptr || QGuiApplication::primaryScreen() == nullptr) {
        return;
    }
    QTest::qWait(700);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString(folder) + "/" + name + ".png");
}

QStringList MenuCaptions(const QMenu* menu) {
    QStringList captions;
    for (const QAction* action : menu->actions()) {
        captions << (action->isSeparator() ? "-" : action->text());
    }
    return captions;
}

TEST_F(VisualsWindow, SpectrumMenuDrawsEveryModeAndDisabledStopsTheRenderer) {
    TfrmMain form(CreateAudioEngine());
    form.show();
    auto* menu = form.findChild<QMenu*>("mnuSpectrum");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(WaitFor([&] { return form.Visuals().PluginsScanned(); }));
    EXPECT_EQ(MenuCaptions(menu),
              (QStringList{"Waveform", "FFT", "3D", "Logarithmic", "Fluid Dynamics",
                           "Tunelark Bars", "-", "Disabled"}));
    Play(form);
    auto* area = form.findChild<TPlayerArea*>("layPlayer");
    TMainVisuals& visuals = form.Visuals();
    for (const char* name : {"actWaveForm", "actFFT", "actLogarithmic", "act3D", "actFluid"}) {
        SCOPED_TRACE(name);
        auto* action = form.findChild<QAction*>(name);
        action->trigger();
        EXPECT_TRUE(action->isChecked());
        EXPECT_TRUE(visuals.Renderer().Running());
        EXPECT_TRUE(area->ShowsVisual());
        // The tone of the station shows up as drawn pixels in the frames handed over.
        ASSERT_TRUE(WaitFor([&] {
            TPixelBuffer frame;
            visuals.Renderer().RenderToBitmap(frame);
            return std::any_of(frame.Pixels.begin(), frame.Pixels.end(),
                               [](std::uint32_t pixel) { return pixel != kEmptyFrameColor; });
        }));
        Shot(name);
    }
    auto* plugin = menu->actions()[5];
    plugin->trigger();
    EXPECT_TRUE(plugin->isChecked());
    EXPECT_TRUE(visuals.Sonique().Active());
    EXPECT_EQ(visuals.SpectrumMode(), TSpectrum::tspSonique);
    Shot("plugin");

    form.findChild<QAction*>("actNoSpectrum")->trigger();
    EXPECT_FALSE(visuals.Renderer().Running());
    EXPECT_FALSE(visuals.Sonique().Active());
    EXPECT_FALSE(area->ShowsVisual());
    EXPECT_FALSE(plugin->isChecked());
    form.FormDestroy();
}

// The chosen visual and the equalizer reach the settings file as soon as they change (not only
// at quit), and the next start comes back with them.
TEST_F(VisualsWindow, ChosenVisualAndEqualizerAreSavedAtOnceAndKept) {
    const auto fileText = [] {
        std::ifstream in(GetIniFile().FileName());
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        TfrmMain form(CreateAudioEngine());
        form.show();
        auto* menu = form.findChild<QMenu*>("mnuSpectrum");
        ASSERT_TRUE(WaitFor([&] { return form.Visuals().PluginsScanned(); }));
        menu->actions()[5]->trigger(); // the plug-in
        ASSERT_EQ(form.Visuals().SpectrumMode(), TSpectrum::tspSonique);
        EXPECT_TRUE(WaitFor(
            [&] { return fileText().find("VisualPlugin=Tunelark Bars") != std::string::npos; }));
        TBands bands = form.Visuals().Equalizer().EqualizerBands();
        bands[3] = 7;
        form.Visuals().Equalizer().SetEqualizerBands(bands);
        EXPECT_TRUE(WaitFor([&] { return fileText().find("3=7") != std::string::npos; }));
        form.FormDestroy();
    }
    {
        TfrmMain form(CreateAudioEngine());
        form.show();
        ASSERT_TRUE(WaitFor([&] { return form.Visuals().PluginsScanned(); }));
        EXPECT_EQ(form.Visuals().SpectrumMode(), TSpectrum::tspSonique);
        EXPECT_TRUE(form.findChild<QMenu*>("mnuSpectrum")->actions()[5]->isChecked());
        EXPECT_EQ(form.Visuals().Equalizer().EqualizerBands()[3], 7);
        form.findChild<QAction*>("actFFT")->trigger();
        form.FormDestroy();
    }
    {
        TfrmMain form(CreateAudioEngine());
        EXPECT_EQ(form.Visuals().SpectrumMode(), TSpectrum::tspFFT);
        form.findChild<QAction*>("actNoSpectrum")->trigger();
        TBands bands = form.Visuals().Equalizer().EqualizerBands();
        bands[3] = 0;
        form.Visuals().Equalizer().SetEqualizerBands(bands);
        form.FormDestroy();
    }
}

// A "Visuals" folder with two link loops, a library that hangs while asked and a plug-in that
// crashes while drawing: the window comes up and is usable while the scan runs; the scan lists
// the library that hung greyed with its reason, and the crash is reported when it happens.
TEST_F(VisualsWindow, HostileVisualsFolderNeitherHoldsTheWindowNorFailsSilently) {
    const fs::path home =
        fs::temp_directory_path() / ("tunelark-visuals-" + std::to_string(::getpid()));
    const fs::path plugins = TUNELARK_TEST_PLUGINS;
    fs::remove_all(home);
    fs::create_directories(home / "Visuals");
    fs::create_symlink(fs::path(TUNELARK_BINARY_DIR) / "app" / "tunelark-visual-host",
                       home / "tunelark-visual-host");
    fs::copy_file(plugins / "hang_on_query.svp", home / "Visuals" / "hang.svp");
    fs::copy_file(plugins / "crash_on_frame.svp", home / "Visuals" / "crash.svp");
    fs::create_directory_symlink(".", home / "Visuals" / "again");
    fs::create_directory_symlink("..", home / "Visuals" / "up");
    SetProgramDir(home.string() + "/");
    {
        TfrmMain form(CreateAudioEngine());
        form.show();
        auto* menu = form.findChild<QMenu*>("mnuSpectrum");
        ASSERT_TRUE(WaitFor([&] { return form.Visuals().PluginsScanned(); }, 60000));
        EXPECT_EQ(
            MenuCaptions(menu),
            (QStringList{"Waveform", "FFT", "3D", "Logarithmic", "Fluid Dynamics", "Misbehaving",
                         "hang.svp: did not answer within 2 s", "-", "Disabled"}));
        EXPECT_FALSE(menu->actions()[6]->isEnabled());

        Play(form);
        menu->actions()[5]->trigger();
        EXPECT_EQ(form.Visuals().SpectrumMode(), TSpectrum::tspSonique);
        // The plug-in crashes on its third frame.
        QMessageBox* box = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            box = form.findChild<QMessageBox*>("msgVisualPluginFailed");
            return box != nullptr;
        }));
        EXPECT_TRUE(box->text().contains("Misbehaving")) << box->text().toStdString();
        EXPECT_TRUE(box->text().contains("crashed")) << box->text().toStdString();
        EXPECT_EQ(form.Visuals().SpectrumMode(), TSpectrum::tspNone);
        EXPECT_FALSE(menu->actions()[5]->isChecked());
        form.FormDestroy();
    }
    SetProgramDir(std::string(TUNELARK_BINARY_DIR) + "/app/");
    fs::remove_all(home);
}

TEST_F(VisualsWindow, EqualizerWindowAppliesPresetsToThePlayingChannel) {
    TfrmMain form(CreateAudioEngine());
    form.show();
    Play(form);
    form.findChild<QAction*>("actEqualizer")->trigger();
    auto* window = form.findChild<TfrmEqualizer*>("frmEqualizer");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->findChild<QLabel*>("lblBand104")->text(), "1000");
    EXPECT_EQ(window->findChild<QLabel*>("lblBand105")->text(), "3K");

    TEqualizerState& state = form.Visuals().Equalizer();
    window->ComboBox1->setCurrentIndex(14); // "Rock"
    EXPECT_EQ(window->ComboBox1->currentText(), "Rock");
    EXPECT_EQ(state.EqualizerBands(), EqualizerPresets[14].Bands);
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        EXPECT_EQ(window->FTrackbars[i]->value(), EqualizerPresets[14].Bands[i]) << i;
    }
    EXPECT_TRUE(state.UseEqualizer());
    ASSERT_NE(state.Equalizer(), nullptr);
    EXPECT_EQ(state.Equalizer()->Channel(), form.Player().Channel());
    Shot("equalizer");

    // A slider moved by hand keeps the preset name shown.
    window->FTrackbars[0]->setValue(-77);
    EXPECT_EQ(window->ComboBox1->currentText(), "Rock");
    EXPECT_EQ(state.EqualizerBands()[0], -77);

    window->cbRange->setCurrentIndex(0);
    EXPECT_EQ(state.EqualizerRange(), 5);
    EXPECT_EQ(state.Equalizer()->Range(), 5);

    for (QSlider* slider : window->FTrackbars) {
        slider->setValue(0);
    }
    EXPECT_FALSE(state.UseEqualizer());
    window->close();
    form.FormDestroy();
}

} // namespace
