#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>

#include "core/UUiThread.h"
#include "directory/UDirectoryService.h"
#include "platform/UPlatformServices.h"
#include "ui/desktop/UQtUiThread.h"

// Main of the Qt test binaries: the offscreen platform, the Qt UI dispatcher, and a
// configuration folder of their own.
int main(int argc, char** argv) {
    InstallPlatformServices();
    // Tests never ask the public directory: they name their loopback servers in the settings.
    SetDirectoryResolver(nullptr);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const auto config = std::filesystem::temp_directory_path() /
                        ("tunelark-qt-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    QApplication app(argc, argv);
    TQtUiThread ui;
    SetUiThread(&ui);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ui.SetTerminating();
    SetUiThread(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
    return result;
}
