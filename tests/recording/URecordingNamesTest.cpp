#include "recording/URecordingNames.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "core/UText.h"

namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

} // namespace

TEST(RecordingNames, ExpandsEveryPlaceholder) {
    const std::tm time = At(2024, 7, 31, 9, 5, 0);
    struct TCase {
        const char* Scheme;
        const char* Station;
        const char* Event;
        const char* Title;
        const char* Expected;
    };
    const TCase cases[] = {
        {"%date_%time_%station_%event_%title", "Radio X", "A", "B", "07-31_09-05-00_Radio X_A_B"},
        {"%YEAR-%Date %NAME", "S", "E", "T", "2024-07-31 T"},
        {"%title|%name", "S", "E", "T", "TT"},
        {"%station", "Mr. Brown: Live?", "", "", "Mr Brown Live"},
        // A value is never expanded again.
        {"%event_%title", "S", "%title%station", "x", "%title%station_x"},
        {"%title", "", "", "", "Recording"},
        {"%title", "", "", "../..", "Recording"},
    };
    for (const TCase& test : cases) {
        EXPECT_EQ(ExpandNameScheme(test.Scheme, time, test.Station, test.Event, test.Title),
                  test.Expected)
            << test.Scheme;
    }
}

TEST(RecordingNames, HostileTextsStayInsideTheFolder) {
    struct TCase {
        std::string Text;
        std::string Expected;
    };
    const TCase cases[] = {
        {"../../etc/passwd", "etcpasswd"},
        {"a/b\\c:d*e?f\"g<h>i|j'k+l.m", "abcdefghijklm"},
        {std::string("tab\there\nnew\x7f\x01line"), "tabherenewline"},
        {"Ünïcødé 日本", "Ünïcødé 日本"},
        {"..", ""},
    };
    for (const TCase& test : cases) {
        EXPECT_EQ(StripFileNameChars(test.Text), test.Expected) << test.Text;
    }
    std::string longName;
    for (int i = 0; i < 300; ++i) {
        longName += "é";
    }
    const std::string cut = StripFileNameChars(longName);
    EXPECT_LE(cut.size(), kMaxNameBytes);
    EXPECT_GT(cut.size(), kMaxNameBytes - 4);
    EXPECT_TRUE(IsValidUtf8(cut));
}

TEST(RecordingNames, FolderFallsBackToTheMusicFolder) {
    const auto base = std::filesystem::temp_directory_path() / "tunelark-names-test";
    std::filesystem::remove_all(base);
    const std::string music = (base / "Music" / "deep").string();
    EXPECT_EQ(RecordingFolder((base / "missing").string(), music), music + "/");
    EXPECT_TRUE(std::filesystem::is_directory(music));
    EXPECT_EQ(RecordingFolder(base.string() + "/", music), base.string() + "/");
    EXPECT_EQ(RecordingFolder("", music + "/"), music + "/");
    std::filesystem::remove_all(base);
}
