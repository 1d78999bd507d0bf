#pragma once

#include <QApplication>

// The program's application object: exceptions that reach the event loop are swallowed (a
// failing handler must not end the program), and SIGINT/SIGTERM end the loop like Quit.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;
    // Name, organisation and version of the program; callable before any application object.
    static void SetIdentity();
    // Catches SIGINT/SIGTERM from the first moment: call at the start of main. A signal that
    // arrives before the event loop runs ends the loop as soon as it starts, so the program
    // still ends normally and saves. Safe to call again.
    static void CatchTerminationSignals();

private:
    void InstallSignalHandlers();
};
