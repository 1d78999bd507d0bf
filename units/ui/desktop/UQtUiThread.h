#pragma once

#include <QObject>

#include "core/UUiThread.h"

// The UI dispatcher of the Qt program: work is queued to the application object's thread.
// Install once after the QApplication exists: SetUiThread(&instance).
class TQtUiThread final : public IUiThread {
public:
    TQtUiThread();
    void Post(std::function<void()> work) override;
    bool Send(std::function<void()> work) override;
    [[nodiscard]] bool IsUiThread() const override;

private:
    QObject FContext;
};
