#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "rtkdab/USources.h"
#include "rtkdab/UTunerDevice.h"
#include "support/UProcessProbe.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Source commands as shell scripts; each writes its process id (its group) to "<name>.pid"
// once it runs.
class CommandSources : public testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() /
               ("tunelark-sources-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }

    [[nodiscard]] std::vector<std::string> Script(const std::string& name,
                                                  const std::string& body) const {
        const auto file = FDir / (name + ".sh");
        std::ofstream(file) << "echo $$ > '" << (FDir / (name + ".pid")).string() << ".new'\n"
                            << "mv '" << (FDir / (name + ".pid")).string() << ".new' '"
                            << (FDir / (name + ".pid")).string() << "'\n"
                            << body << "\n";
        return {"/bin/sh", file.string()};
    }

    // The group the script started as, once it has said so; -1 before.
    [[nodiscard]] pid_t Group(const std::string& name) const {
        std::ifstream in(FDir / (name + ".pid"));
        pid_t pid = -1;
        in >> pid;
        return in ? pid : -1;
    }

    fs::path FDir;
};

// Ignores SIGTERM and leaves two children (that ignore it too) behind it.
const std::string kStubborn = "trap '' TERM\n"
                              "sh -c 'trap \"\" TERM; while :; do sleep 1; done' &\n"
                              "sh -c 'trap \"\" TERM; while :; do sleep 1; done' &\n"
                              "while :; do sleep 1; done";

TEST_F(CommandSources, EndingACommandEndsItsWholeGroupEvenWhenTermIsIgnored) {
    pid_t group = -1;
    {
        TCommandSource source(Script("stubborn", kStubborn));
        ASSERT_TRUE(source.Started());
        ASSERT_TRUE(WaitFor([&] { return GroupMembers(source.Group()).size() >= 3; }));
        group = Group("stubborn");
        EXPECT_EQ(group, source.Group()); // the command leads a group of its own
    }
    EXPECT_TRUE(WaitFor([&] { return GroupMembers(group).empty(); }, 10s))
        << GroupMembers(group).size() << " left";
}

TEST_F(CommandSources, TheTunerEndsSourcesWithoutSyncOnRetuneAndOnStop) {
    TTunerSettings settings;
    const auto spec = [](const std::vector<std::string>& argv) {
        std::string line;
        for (const auto& a : argv) {
            line += "'" + a + "' ";
        }
        return TSourceSpec{TSourceSpec::TKind::skCommand, line, ""};
    };
    settings.Sources[174928] = spec(Script("flood", "cat /dev/urandom"));
    settings.Sources[176640] = spec(Script("hang", "sleep 600"));
    settings.Sources[178352] = spec(Script("stubborn", kStubborn));
    TTunerDevice device(settings);
    device.Start();

    // Random bytes hold no frame: the block is given up while still tuned.
    device.Tune(174928, 1);
    ASSERT_TRUE(WaitFor([&] { return Group("flood") > 0; }));
    const pid_t flood = Group("flood");
    EXPECT_TRUE(WaitFor([&] { return GroupMembers(flood).empty(); }, 30s));
    EXPECT_FALSE(device.SignalPresent());

    // Leaving a block ends its command.
    device.Tune(176640, 1);
    ASSERT_TRUE(WaitFor([&] { return Group("hang") > 0; }));
    const pid_t hang = Group("hang");
    device.Tune(178352, 1);
    EXPECT_TRUE(WaitFor([&] { return GroupMembers(hang).empty(); }, 10s));

    // Stopping the tuner ends the whole group of the tuned block.
    ASSERT_TRUE(WaitFor([&] { return Group("stubborn") > 0; }));
    const pid_t stubborn = Group("stubborn");
    ASSERT_TRUE(WaitFor([&] { return GroupMembers(stubborn).size() >= 3; }));
    device.Stop();
    EXPECT_TRUE(WaitFor([&] { return GroupMembers(stubborn).empty(); }, 10s))
        << GroupMembers(stubborn).size() << " left";
}

} // namespace
