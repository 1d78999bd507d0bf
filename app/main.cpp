#include <QTimer>

#include "core/UAnonymousThread.h"
#include "core/USettings.h"
#include "ui/UApplication.h"
#include "ui/UMainForm.h"
#include "ui/UQtUiThread.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TQtUiThread uiThread;
    SetUiThread(&uiThread);
    int result = 0;
    {
        TfrmMain frmMain;
        frmMain.show();
        result = TApplication::exec();
        // Workers that still run may wait for the UI thread: let them give up, then wait.
        uiThread.SetTerminating();
        frmMain.close();
    }
    (void)TTaskRegistry::Instance().WaitForAll(3000);
    (void)GetIniFile().UpdateFile();
    SetUiThread(nullptr);
    return result;
}
