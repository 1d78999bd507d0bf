#pragma once

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "core/USettings.h"

// Gives the running test a configuration folder of its own (named after the test, under the
// temp folder), points $XDG_CONFIG_HOME at it and drops the settings read so far, so the test
// starts from empty settings. Returns the folder; the caller removes it.
inline std::filesystem::path UsePrivateConfigFolder(std::string_view prefix) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ReleaseIniFile();
    return folder;
}
