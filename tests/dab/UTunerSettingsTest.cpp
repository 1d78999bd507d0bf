#include "dab/UTunerSettings.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "dab/UBandPlan.h"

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

namespace {

struct TSettingsFile {
    TSettingsFile() {
        Folder = std::filesystem::temp_directory_path() /
                 ("tunelark-settings-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Folder);
    }
    ~TSettingsFile() { std::filesystem::remove_all(Folder); }
    std::optional<TTunerSettings> Load(const std::string& text) const {
        std::ofstream(Folder / "rtkdab.ini") << text;
        return LoadTunerSettings(Folder / "rtkdab.ini");
    }
    std::filesystem::path Folder;
};

} // namespace

TEST(TunerSettings, ReadsEachSourceForm) {
    using K = TSourceSpec::TKind;
    struct TCase {
        const char* Value;
        std::optional<K> Kind; // nullopt: the key is left out
        std::string Expected;  // "@" stands for the settings folder
    };
    const TCase cases[] = {
        {"rtlsdr", K::skRtlSdr, ""},
        {"RTLSDR:1", K::skRtlSdr, "1"},
        {"rtlsdr:00000002", K::skRtlSdr, "00000002"},
        {"rtltcp:localhost:1234", K::skRtlTcp, "localhost:1234"},
        {"rtltcp:[::1]:1234", K::skRtlTcp, "[::1]:1234"},
        {"rtltcp:localhost", std::nullopt, ""},
        {"rtltcp:localhost:0", std::nullopt, ""},
        {"rtltcp:localhost:70000", std::nullopt, ""},
        {"rtltcp:::1:1234", std::nullopt, ""},
        {"iq:rec/block12c.u8", K::skIq, "@/rec/block12c.u8"},
        {"iq:/abs/x.cf32", K::skIq, "/abs/x.cf32"},
        {"iq:", std::nullopt, ""},
        {"command:src %c", K::skCommand, "src %c"},
        {"file:a.eti", K::skFile, "@/a.eti"},
        {"a.eti", K::skFile, "@/a.eti"},
    };
    const TSettingsFile file;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const auto settings = file.Load(std::string("[Sources]\n12C=") + c.Value + "\n");
        ASSERT_TRUE(settings);
        if (!c.Kind) {
            EXPECT_TRUE(settings->Sources.empty());
            continue;
        }
        ASSERT_EQ(settings->Sources.size(), 1u);
        const auto& spec = settings->Sources.at(227360);
        EXPECT_EQ(spec.Kind, *c.Kind);
        auto expected = c.Expected;
        if (!expected.empty() && expected[0] == '@') {
            expected = file.Folder.string() + expected.substr(1);
        }
        EXPECT_EQ(spec.Value, expected);
        EXPECT_EQ(spec.Block, "12C");
    }
}

TEST(TunerSettings, StarCoversEveryBlockThatHasNoSourceOfItsOwn) {
    const TSettingsFile file;
    // The block's own key wins whether it comes before or after "*".
    const auto settings =
        file.Load("[Sources]\n5C=a.eti\n*=rtlsdr:1\nLA=rtltcp:host:1234\n[Tuner]\nGain=30.5\n"
                  "PPM=-12\n");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->Sources.at(178352).Kind, TSourceSpec::TKind::skFile);
    EXPECT_EQ(settings->Sources.at(1452960).Kind, TSourceSpec::TKind::skRtlTcp);
    std::size_t blocks = 0;
    for (const auto& plan : BandPlans()) {
        for (const auto& block : plan.Blocks) {
            ASSERT_TRUE(settings->Sources.contains(block.Freq)) << block.Block;
            ++blocks;
        }
    }
    const auto& stick = settings->Sources.at(225648); // 12B
    EXPECT_EQ(stick.Kind, TSourceSpec::TKind::skRtlSdr);
    EXPECT_EQ(stick.Value, "1");
    EXPECT_EQ(stick.Block, "12B");
    EXPECT_LE(settings->Sources.size(), blocks);
    EXPECT_EQ(settings->Gain, 30.5);
    EXPECT_EQ(settings->Ppm, -12);

    // Without a file the library looks for a stick on every block, with automatic gain.
    const auto stickOnly = StickSettings();
    EXPECT_EQ(stickOnly.Sources.size(), settings->Sources.size());
    EXPECT_EQ(stickOnly.Sources.at(178352).Kind, TSourceSpec::TKind::skRtlSdr);
    EXPECT_FALSE(stickOnly.Gain);

    for (const char* gain : {"auto", "", "x"}) {
        const auto automatic = file.Load(std::string("[Tuner]\nGain=") + gain + "\nPPM=abc\n");
        ASSERT_TRUE(automatic);
        EXPECT_FALSE(automatic->Gain) << gain;
        EXPECT_EQ(automatic->Ppm, 0);
        // A file that only tunes the stick still means the stick on every block.
        EXPECT_EQ(automatic->Sources.size(), stickOnly.Sources.size());
    }
    EXPECT_TRUE(file.Load("[Sources]\n; none yet\n")->Sources.empty());
}
