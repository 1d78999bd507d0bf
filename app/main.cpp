#include <atomic>
#include <cstdio>
#include <string_view>

#include <QDBusConnection>

#include "core/UAnonymousThread.h"
#include "core/ULanguage.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "dab/platform/URealtek.h"
#include "engine/UAudioEngine.h"
#include "platform/UPlatformServices.h"
#include "ui/desktop/UApplication.h"
#include "ui/desktop/UCommandLine.h"
#include "ui/desktop/UMpris.h"
#include "ui/desktop/UQtUiThread.h"
#include "ui/desktop/USingleInstance.h"
#include "ui/desktop/UTrayIcon.h"
#include "ui/windows/UMainForm.h"

namespace {

// --help and --version answer without a display, before the window system is reached.
bool AsksForInformation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help" || argument == "--help-all" ||
            argument == "-v" || argument == "--version") {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (AsksForInformation(argc, argv)) {
        QCoreApplication reader(argc, argv);
        TApplication::SetIdentity();
        return ParseCommandLine(QCoreApplication::arguments()).ExitCode;
    }
    TApplication::CatchTerminationSignals();
    InstallPlatformServices();
    InstallRecordingTags();
    // The tuner library is loaded when the window first asks for the tuner.
    static std::atomic<bool> tunerAsked{false};
    InstallDabTunerProvider([]() -> IDabTuner* {
        tunerAsked = true;
        return DABAvailable() ? &Realtek() : nullptr;
    });
    TApplication app(argc, argv);
    // Read after the application object took its own options (-platform, -style...).
    const TCommandLine commandLine = ParseCommandLine(TApplication::arguments());
    if (commandLine.Exit) {
        return commandLine.ExitCode;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    switch (ClaimInstance(bus, commandLine.Options.Address)) {
    case TInstanceRole::irHandedOver:
        return 0;
    case TInstanceRole::irFailed:
        std::fprintf(stderr, "tunelark: another Tunelark is running but does not answer\n");
        return 1;
    case TInstanceRole::irFirst:
    case TInstanceRole::irAlone:
        break;
    }
    // Before the first window copies its texts.
    SetLanguageChoice(ReadSetting(GetIniFile(), kSettingLanguage));
    TQtUiThread uiThread;
    SetUiThread(&uiThread);
    int result = 0;
    {
        TfrmMain frmMain(CreateAudioEngine(), commandLine.Options);
        // Gone before the window whose state they show.
        TMpris mpris(frmMain, bus);
        TTrayIcon tray(frmMain);
        frmMain.show();
        result = TApplication::exec();
        // Saves the settings and waits for the window's background tasks.
        frmMain.FormDestroy();
        // Anything still running gives up waiting for the UI thread.
        uiThread.SetTerminating();
    }
    (void)TTaskRegistry::Instance().WaitForAll(3000);
    // The window and its DAB receiver are gone: stop the tuner and close its device.
    InstallDabTunerProvider(nullptr);
    if (tunerAsked && DABAvailable()) {
        TRealtek& tuner = Realtek();
        if (tuner.Stop != nullptr) {
            (void)tuner.Stop();
        }
        if (tuner.CloseDevice != nullptr) {
            tuner.CloseDevice();
        }
    }
    (void)GetIniFile().UpdateFile();
    ReleaseIniFile();
    SetUiThread(nullptr);
    return result;
}
