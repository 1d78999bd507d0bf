// Runs the built tunelark-dab as a user would: its private tuner settings and what it prints.

#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/DabFixture.h"

namespace {

namespace fs = std::filesystem;

struct TRun {
    int ExitCode = -1; // -1: killed by a signal
    std::string Output;
};

class DabTool : public testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() /
               ("tunelark-dabtool-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir / "runtime");
        fs::create_directories(FDir / "tmp");
    }
    void TearDown() override { fs::remove_all(FDir); }

    // The tool with a private runtime and temp folder, so what it leaves behind is visible.
    [[nodiscard]] TRun Run(const std::string& arguments) const {
        const std::string command = "XDG_RUNTIME_DIR='" + (FDir / "runtime").string() +
                                    "' TMPDIR='" + (FDir / "tmp").string() + "' '" +
                                    std::string(TUNELARK_BINARY_DIR) + "/app/tunelark-dab' " +
                                    arguments + " 2>&1";
        TRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return run;
        }
        std::array<char, 4096> buffer{};
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            run.Output.append(buffer.data(), got);
        }
        const int status = ::pclose(pipe);
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    [[nodiscard]] std::size_t LeftOver(const std::string& folder) const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(FDir / folder)) {
            ++count;
        }
        return count;
    }

    fs::path FDir;
};

TEST_F(DabTool, SettingsFileIsPrivateAndGoneAfterSuccessAndFailure) {
    const std::string eti = "--fast --eti '5C=" + DabFixture(kEnsembleA).string() + "' ";
    const TRun scan = Run(eti + "scan");
    EXPECT_EQ(scan.ExitCode, 0) << scan.Output;
    EXPECT_NE(scan.Output.find("Radio Sixteen 16"), std::string::npos) << scan.Output;
    EXPECT_EQ(LeftOver("runtime"), 0U);
    EXPECT_EQ(LeftOver("tmp"), 0U);

    // A failed run (the service does not exist) ends through another exit path.
    const TRun missing = Run(eti + "play 'No Such Service'");
    EXPECT_EQ(missing.ExitCode, 1) << missing.Output;
    EXPECT_NE(missing.Output.find("not found"), std::string::npos) << missing.Output;
    EXPECT_EQ(LeftOver("runtime"), 0U);
    EXPECT_EQ(LeftOver("tmp"), 0U);
}

} // namespace
