// Runs the built tunelark-dab as a user would: its private tuner settings and what it prints.

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/DabFixture.h"
#include "support/UProcessProbe.h"
#include "support/URunProgram.h"

namespace {

namespace fs = std::filesystem;

using TRun = TProgramRun;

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
    [[nodiscard]] TRun Run(const std::string& arguments, const std::string& env = "") const {
        const std::string command = env + " XDG_RUNTIME_DIR='" + (FDir / "runtime").string() +
                                    "' TMPDIR='" + (FDir / "tmp").string() + "' '" +
                                    std::string(TUNELARK_BINARY_DIR) + "/app/tunelark-dab' " +
                                    arguments;
        return RunProgram(command);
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

TEST_F(DabTool, ScanNamesEachEnsembleAboveItsServices) {
    const TRun scan = Run("--fast --eti '5C=" + DabFixture(kEnsembleA).string() +
                          "' --eti '12B=" + DabFixture(kEnsembleB).string() + "' scan");
    EXPECT_EQ(scan.ExitCode, 0) << scan.Output;
    for (const char* line :
         {"Block 5C (178352 kHz): \"Test Ensemble A\"\n  0xD5E7  Classic MP2  DAB ",
          "\n  0xD13A  Radio Sixteen 16  DAB+",
          "Block 12B (225648 kHz): \"Test Ensemble B\"\n  0xD6F1  Café Zürich  DAB+",
          "\n  0xD7A2  Pictures Only  DAB+", "Found 9 services"}) {
        EXPECT_NE(scan.Output.find(line), std::string::npos) << line << "\n" << scan.Output;
    }
}

// Source commands that never deliver (hanging, flooding random bytes, ignoring SIGTERM with
// children of their own) or stop delivering: the scan passes them by and ends every process
// they started.
TEST_F(DabTool, SourceCommandsLeaveNoProcessBehind) {
    fs::create_directories(FDir / "groups");
    const auto script = [&](const std::string& name, const std::string& body) {
        const auto file = FDir / (name + ".sh");
        const auto pid = (FDir / "groups" / name).string();
        // Not on the tool's output: a leftover process would keep the pipe open.
        std::ofstream(file) << "exec 2>/dev/null\necho $$ > '" << pid << ".new' && mv '" << pid
                            << ".new' '" << pid << "'\n"
                            << body << "\n";
        return "command:/bin/sh '" + file.string() + "' %c";
    };
    const auto iniFile = FDir / "rtkdab.ini";
    std::ofstream ini(iniFile);
    ini << "[Sources]\n5A="
        << script("stubborn", "trap '' TERM\n"
                              "sh -c 'while :; do sleep 1; done' &\n"
                              "sh -c 'while :; do sleep 1; done' &\n"
                              "while :; do sleep 1; done")
        << "\n5B=" << script("flood", "cat /dev/urandom") << "\n5C=" << script("hang", "sleep 600");
    // Two that send the first second of an ensemble and then nothing: the scan does not wait
    // for a service table that cannot come.
    const std::string firstSecond = "head -c " + std::to_string(40 * 6144) + " '" +
                                    DabFixture(kEnsembleA).string() + "'\nexec sleep 600";
    ini << "\n5D=" << script("stalled", firstSecond)
        << "\n6A=" << script("stalled-too", firstSecond) << "\n";
    ini.close();
    const auto start = std::chrono::steady_clock::now();
    const TRun scan = Run("scan", "TUNELARK_RTKDAB_CONFIG='" + iniFile.string() + "'");
    // Only a guard against a hang; the blocks are given up well before.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(scan.Output.find("Found "), std::string::npos) << scan.Output;
    std::size_t groups = 0;
    for (const auto& entry : fs::directory_iterator(FDir / "groups")) {
        pid_t group = -1;
        std::ifstream(entry.path()) >> group;
        ASSERT_GT(group, 0) << entry.path();
        ++groups;
        EXPECT_TRUE(WaitFor([&] { return GroupMembers(group).empty(); }, std::chrono::seconds(5)))
            << entry.path().filename() << ": " << GroupMembers(group).size() << " left";
    }
    EXPECT_EQ(groups, 5u);
}

} // namespace
