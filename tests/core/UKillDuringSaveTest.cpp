// A kill -9 at a random moment during repeated saves leaves the old or the new content, never a
// mix: settings with their favourites (one batch), and a whole file saved atomically (the form
// the station database files take).
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/UAtomicFile.h"
#include "core/UIniFile.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 100;
constexpr int kFavorites = 200;

class KillDuringSave : public ::testing::Test {
protected:
    void SetUp() override {
        FFolder = fs::temp_directory_path() /
                  ("tunelark-kill-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
    }
    void TearDown() override { fs::remove_all(FFolder); }

    // Runs `save(generation)` for ever in a child process and kills it after a random moment.
    template <typename TSave> void KillWhileSaving(int round, TSave save) {
        std::uniform_int_distribution<int> pause(0, 30000);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int generation = round * 1000000 + 1;; ++generation) {
                save(generation);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause(FRandom)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }

    fs::path FFolder;
    std::mt19937 FRandom{12345};
};

std::string FavoriteText(int generation, int index) {
    return "Station " + std::to_string(generation) + "-" + std::to_string(index) + "|http://h/" +
           std::to_string(generation);
}

void SaveSettings(const fs::path& file, int generation) {
    TIniFile ini(file, '.');
    TIniUpdate batch(ini);
    ini.WriteInteger("General", "Generation", generation);
    ini.EraseSection("Favorites");
    for (int i = 0; i < kFavorites; ++i) {
        ini.WriteString("Favorites", std::to_string(i), FavoriteText(generation, i));
    }
}

std::string DatabaseText(int generation) {
    std::string text = std::to_string(generation) + "\n";
    text.append(64 * 1024, static_cast<char>('a' + generation % 26));
    return text + "\nend " + std::to_string(generation) + "\n";
}

} // namespace

TEST_F(KillDuringSave, SettingsAndFavoritesAreOldOrNew) {
    const fs::path file = FFolder / "tunelark.ini";
    SaveSettings(file, 0);
    int saved = 0; // rounds whose child finished at least one save before the kill
    for (int round = 1; round <= kRounds; ++round) {
        KillWhileSaving(round, [&](int generation) { SaveSettings(file, generation); });
        const TIniFile ini(file, '.');
        const int generation = ini.ReadInteger("General", "Generation", -1);
        ASSERT_GE(generation, 0) << "round " << round;
        saved += generation > (round - 1) * 1000000 ? 1 : 0;
        ASSERT_EQ(ini.ReadSection("Favorites").size(), static_cast<std::size_t>(kFavorites));
        for (int i = 0; i < kFavorites; ++i) {
            ASSERT_EQ(ini.ReadString("Favorites", std::to_string(i), ""),
                      FavoriteText(generation, i))
                << "round " << round;
        }
    }
    EXPECT_GT(saved, kRounds / 4); // the kills did land between and inside saves

    // The temporary files of killed saves go at the next start once they are a minute old; a
    // fresh one may belong to another instance saving right now.
    std::vector<fs::path> temporaries;
    for (const auto& entry : fs::directory_iterator(FFolder)) {
        if (entry.path() != file) {
            temporaries.push_back(entry.path());
        }
    }
    ASSERT_FALSE(temporaries.empty());
    for (std::size_t i = 1; i < temporaries.size(); ++i) {
        fs::last_write_time(temporaries[i],
                            fs::file_time_type::clock::now() - std::chrono::minutes(5));
    }
    { const TIniFile ini(file, '.'); }
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(FFolder)) {
        if (entry.path() != file) {
            left.push_back(entry.path());
        }
    }
    EXPECT_EQ(left, std::vector<fs::path>{temporaries.front()});
}

TEST_F(KillDuringSave, AtomicallySavedFileIsOldOrNew) {
    const fs::path file = FFolder / "dabradio.dat";
    ASSERT_TRUE(SaveFileAtomically(file, DatabaseText(0)));
    int saved = 0;
    for (int round = 1; round <= kRounds; ++round) {
        KillWhileSaving(round, [&](int generation) {
            (void)SaveFileAtomically(file, DatabaseText(generation));
        });
        std::ifstream in(file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        const int generation = std::stoi(text.substr(0, text.find('\n')));
        ASSERT_EQ(text, DatabaseText(generation)) << "round " << round;
        saved += generation > (round - 1) * 1000000 ? 1 : 0;
    }
    EXPECT_GT(saved, kRounds / 4);
}
