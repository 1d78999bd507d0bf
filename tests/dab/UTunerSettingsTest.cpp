#include "dab/UTunerSettings.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(TunerSettings, SubstitutedValuesStaySingleArguments) {
    const auto argv = ExpandCommand("eti-source -f %f --block \"%c\" 'a b' x\\ y 100%%", 178352,
                                    "5C; rm -rf /tmp/x");
    EXPECT_EQ(argv, (std::vector<std::string>{"eti-source", "-f", "178352", "--block",
                                              "5C; rm -rf /tmp/x", "a b", "x y", "100%"}));
}

TEST(TunerSettings, MapsBlocksAndFrequenciesAndResolvesRelativePaths) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tunelark-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "rtkdab.ini")
        << "[Options]\nPaced=0\n[Sources]\n5c = rec.eti\n1452960=command:x %c\nZZ=/ignored\n"
           "[Other]\n12B=/ignored\n";
    const auto settings = LoadTunerSettings(folder / "rtkdab.ini");
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->Paced);
    EXPECT_TRUE(settings->Loop);
    ASSERT_EQ(settings->Sources.size(), 2u);
    EXPECT_EQ(settings->Sources.at(178352).Value, (folder / "rec.eti").string());
    EXPECT_EQ(settings->Sources.at(1452960).Kind, TSourceSpec::TKind::skCommand);
    EXPECT_EQ(settings->Sources.at(1452960).Block, "LA");
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(LoadTunerSettings(folder / "rtkdab.ini"));
}
