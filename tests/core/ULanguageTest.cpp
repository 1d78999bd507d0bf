/*
 * Checks the translation layer. Locale strings are reduced to two-letter codes, the system
 * language is read once and then kept, and a chosen language overrides it. Each code selects a
 * table of texts indexed by language keys. A local parser pulls the printf placeholders out of a
 * text, so the tests can require every translated table to keep the English placeholders,
 * accelerator marks and carriage returns that snprintf callers and menus depend on. The tests
 * change process-wide state (LC_ALL, the chosen language) and put it back before they finish.
 */
#include "core/ULanguage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// The printf placeholders of a text in order, e.g. {"%d", "%s"}.
std::vector<std::string> Placeholders(std::string_view text) {
    // Only digits and dots are skipped after a '%', so the conversion letter is the first other
    // character. For "Recorded: %0.2fMB" the scan stops at 'f' and yields "%0.2f". A "%%" yields
    // "%%". A '%' in the last position is never examined because of the i + 1 bound.
    std::vector<std::string> found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && (text[end] == '.' || (text[end] >= '0' && text[end] <= '9'))) {
            ++end;
        }
        // When the digits run to the end of the text there is no conversion letter, and nothing is
        // recorded.
        if (end < text.size()) {
            found.emplace_back(text.substr(i, end - i + 1));
        }
        i = end;
    }
    return found;
}

// Used to compare how many '&' accelerator marks and '\r' line breaks a translation has against
// the English text.
std::size_t Count(std::string_view text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

TEST(Language, LocaleNamesGiveTwoLetterCodes) {
    struct TCase {
        std::string_view Locale;
        std::string Expected;
    };
    // The code is the lowercased part before '_', '.' or '@' ("ES" gives "es"). "C", "POSIX", an
    // empty string and a name with an empty language part ("_x") all give "us".
    const TCase cases[] = {
        {"de_DE.UTF-8", "de"}, {"sv_SE", "sv"}, {"zh_CN.GB18030", "zh"},
        {"fr_FR@euro", "fr"},  {"ES", "es"},    {"C", "us"},
        {"C.UTF-8", "us"},     {"POSIX", "us"}, {"", "us"},
        {"_x", "us"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Locale));
        EXPECT_EQ(LanguageFromLocale(c.Locale), c.Expected);
    }
}

TEST(Language, SystemLocaleIsReadOnce) {
    const char* saved = std::getenv("LC_ALL");
    const std::string savedValue = saved ? saved : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    const std::string first = GetLanguage();
    setenv("LC_ALL", "sv_SE.UTF-8", 1);
    const std::string second = GetLanguage();
    const TLanguageTable table = GetLanguageTable();
    // LC_ALL is restored before any expectation runs, so a failure here cannot leak the German
    // locale into later tests.
    if (saved) {
        setenv("LC_ALL", savedValue.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    EXPECT_EQ(first, "de");
    // The second call still gives "de" although LC_ALL now says Swedish, because the locale is
    // read only on the first call. The argument-less table follows that cached language.
    EXPECT_EQ(second, "de");
    EXPECT_EQ(table[lkHistory], "Zuletzt gehörte Sender");
}

// The user's choice wins over the locale; an empty choice goes back to the locale.
TEST(Language, AChosenLanguageReplacesTheLocales) {
    // Captured first, so that clearing the choice can be checked against the locale-based
    // language.
    const std::string system = GetLanguage();
    SetLanguageChoice("it");
    EXPECT_EQ(GetLanguage(), "it");
    EXPECT_EQ(GetLanguageTable()[lkHistory], GetLanguageTable("it")[lkHistory]);
    SetLanguageChoice("");
    EXPECT_EQ(GetLanguage(), system);
}

TEST(Language, TablesFollowTheLanguageCode) {
    const TLanguageTable german = GetLanguageTable("de");
    EXPECT_EQ(german[lkHistory], "Zuletzt gehörte Sender");
    char timer[128];
    // The translated text is used directly as a format string, so its placeholders must line up
    // with the arguments the caller passes.
    std::snprintf(timer, sizeof(timer), german[lkSleepTimerIn].c_str(), "30");
    EXPECT_STREQ(timer, "Ausschalten in 30 min");
    // Codes are matched without regard to case.
    EXPECT_EQ(GetLanguageTable("DE")[lkAutomatic], "Automatisch");

    // French and "no locale" ("us") have no table of their own.
    const TLanguageTable english = GetLanguageTable("en");
    // Languages without a table, and the "us" code for no locale, fall back to the English table
    // as a whole.
    EXPECT_EQ(GetLanguageTable("fr"), english);
    EXPECT_EQ(GetLanguageTable("us"), english);
    EXPECT_EQ(GetLanguageTable(""), english);
    EXPECT_EQ(english[lkHistory], "History");
    EXPECT_EQ(english[lkScanProgress], "Found Channels: %d\rCurrent Ensemble: %s");
    EXPECT_EQ(english[lkRange], "Range (dB)");
}

// A window opened from a menu is titled without the accelerator mark and the menu's dots.
TEST(Language, WindowCaptionsDropTheMenusMarks) {
    // A single '&' is dropped and "&&" becomes one literal '&'. Trailing dots go, so "..." alone
    // leaves an empty caption.
    const std::pair<const char*, const char*> cases[] = {
        {"Recorder...", "Recorder"},      {"&Split by Title", "Split by Title"},
        {"Rock && Pop...", "Rock & Pop"}, {"\u5F55\u97F3\u673A\u2026", "\u5F55\u97F3\u673A"},
        {"Played Songs", "Played Songs"}, {"...", ""},
    };
    for (const auto& [menu, title] : cases) {
        EXPECT_EQ(WindowCaption(menu), title) << menu;
    }
}

TEST(Language, TellingRowsInEveryLanguage) {
    const std::vector<std::string> codes = {"en", "de", "sv", "es", "it", "zh"};
    // Each inner vector is one key in the order of keys[], with one column per entry of codes. The
    // Chinese recording text has no numbers, unlike the others.
    const std::vector<std::vector<std::string>> rows = {
        {"About Tune Lark", "Über Tune Lark", "Om Tune Lark", "Acerca de Tune Lark",
         "Informazioni su Tune Lark", "关于Tune Lark"},
        {"Sleep Timer in %s min", "Ausschalten in %s min", "Timer om %s minuter",
         "Temporizador de apagado en %s minutos", "Spegni tra %s min", "在%s分钟后启动睡眠定时器"},
        {"History", "Zuletzt gehörte Sender", "Historia", "Historial", "Cronologia", "历史记录"},
        {"Recorded: %0.2fMB (%0.2fMB/s)", "Aufgenommen: %0.2fMB (%0.2fMB/s)",
         "Noterad: %0.2fMB (%0.2fMB/s)", "Grabado: %0.2fMB (%0.2fMB/s)",
         "Registrato: %0.2fMB (%0.2fMB/s)", "已录音："},
        {"Automatic", "Automatisch", "Automatisk", "Automático", "Automatico", "自动"},
    };
    const TLanguageKey keys[] = {lkAbout, lkSleepTimerIn, lkHistory, lkRecorded, lkAutomatic};
    for (std::size_t language = 0; language < codes.size(); ++language) {
        const TLanguageTable table = GetLanguageTable(codes[language]);
        for (std::size_t row = 0; row < rows.size(); ++row) {
            SCOPED_TRACE(codes[language] + " key " + std::to_string(keys[row]));
            EXPECT_EQ(table[keys[row]], rows[row][language]);
        }
    }
}

TEST(Language, EveryTableIsCompleteWithTheEnglishPlaceholders) {
    const TLanguageTable english = GetLanguageTable("en");
    for (const std::string code : {"de", "sv", "es", "it", "zh"}) {
        const TLanguageTable table = GetLanguageTable(code);
        // A table equal to English would mean the language silently fell back, so each listed code
        // must have its own table.
        EXPECT_NE(table, english) << code;
        for (int key = 0; key < kLanguageTextCount; ++key) {
            SCOPED_TRACE(code + " key " + std::to_string(key));
            EXPECT_FALSE(table[key].empty());
            // The Chinese recording counter is the one text without its numbers.
            if (code == "zh" && key == lkRecorded) {
                EXPECT_TRUE(Placeholders(table[key]).empty());
                continue;
            }
            // The order matters, because snprintf consumes the arguments in sequence.
            EXPECT_EQ(Placeholders(table[key]), Placeholders(english[key]));
            EXPECT_EQ(Count(table[key], '&'), Count(english[key], '&'));
            EXPECT_EQ(Count(table[key], '\r'), Count(english[key], '\r'));
        }
    }
}

} // namespace
