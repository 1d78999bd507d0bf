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

private:
    void InstallSignalHandlers();
};
