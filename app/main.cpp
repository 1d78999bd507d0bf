#include <atomic>

#include "core/UAnonymousThread.h"
#include "core/USettings.h"
#include "dab/platform/URealtek.h"
#include "engine/UAudioEngine.h"
#include "net/platform/UPlatformServices.h"
#include "ui/UApplication.h"
#include "ui/UMainForm.h"
#include "ui/UQtUiThread.h"

int main(int argc, char** argv) {
    InstallPlatformServices();
    // The tuner library is loaded when the window first asks for the tuner.
    static std::atomic<bool> tunerAsked{false};
    InstallDabTunerProvider([]() -> IDabTuner* {
        tunerAsked = true;
        return DABAvailable() ? &Realtek() : nullptr;
    });
    TApplication app(argc, argv);
    TQtUiThread uiThread;
    SetUiThread(&uiThread);
    int result = 0;
    {
        TfrmMain frmMain(CreateAudioEngine(), TStartOptions::Parse(TApplication::arguments()));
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
