#pragma once

#include <array>
#include <string>
#include <string_view>

// User-interface texts in six languages: English (the default), German, Swedish, Spanish,
// Italian and Chinese. The language is taken from the system locale unless the user chose one;
// there is no switching while the program runs. Every window copies the table when it is created.
// Some texts are formats with "%s", "%d" or "%0.2f" placeholders that the window fills.

inline constexpr int kLanguageTextCount = 79;
using TLanguageTable = std::array<std::string, kLanguageTextCount>;

// Index of each text in a TLanguageTable.
enum TLanguageKey : int {
    lkRoot = 0,
    lkAbout = 1,
    lkHideApp = 2,
    lkHideOthers = 3,
    lkShowAll = 4,
    lkQuit = 5,
    lkFavorites = 6,
    lkSleepTimer = 7,
    lkSleepTimerOff = 8,
    lkSleepTimerIn = 9, // %s: minutes
    lkMap = 10,
    lkAddToFavorite = 11,
    lkDeleteFromFavorite = 12,
    lkStations = 13,
    lkSearch = 14,
    lkWindow = 15,
    lkArtistCover = 16,
    lkFindInITunes = 17,
    lkFullscreen = 18,
    lkSpectrum = 19,
    lkDisabled = 20,
    lkWaveform = 21,
    lkFFT = 22,
    lkLogarithmic = 23,
    lk3D = 24,
    lkServices = 25,
    lkHelp = 26,
    lkMinimizeWindow = 27,
    lkZoom = 28,
    lkControls = 29,
    lkPlay = 30,
    lkPause = 31,
    lkRecord = 32,
    lkStop = 33,
    lkHistory = 34,
    lkScanProgress = 35, // %d: channels found, then "\r", then %s: current ensemble
    lkCreateStation = 36,
    lkStationLabel = 37,
    lkDescriptionLabel = 38,
    lkCountryLabel = 39,
    lkCityLabel = 40,
    lkUrlLabel = 41,
    lkLogoUrlLabel = 42,
    lkSend = 43,
    lkCancel = 44,
    lkSplitByTitle = 45,
    lkPlayedSongs = 46,
    lkConfigFolder = 47,
    lkStreamNotAvailable = 48,
    lkEqualizer = 49,
    lkFluidDynamics = 50,
    lkCheckForUpdates = 51,
    lkUpdateQuestion = 52,
    lkYes = 53,
    lkNo = 54,
    lkAdd = 55,
    lkDelete = 56,
    lkOk = 57,
    lkRecorder = 58,
    lkTracks = 59,
    lkRecordings = 60,
    lkRecorded = 61, // %0.2f: megabytes, %0.2f: megabytes per second (none in Chinese)
    lkVolumeUp = 62,
    lkVolumeDown = 63,
    lkMute = 64,
    lkCurrentSong = 65,
    lkReceived = 66,
    lkStatus = 67,
    lkDabScanner = 68,
    lkMiniPlayerView = 69,
    lkNewVersion = 70,
    lkBack = 71,
    lkDefaultView = 72,
    lkTileView = 73,
    lkTileFullscreen = 74,
    lkGeneral = 75,
    lkDevices = 76,
    lkAutomatic = 77,
    lkRange = 78,
};

// The user's two-letter language code ("de"), from LC_ALL, LC_MESSAGES or LANG (the first one
// set), fetched on the first call and kept; "us" when none names a language (unset, "C",
// "POSIX"). Any thread.
[[nodiscard]] std::string GetLanguage();
// The user's chosen language code, which GetLanguage answers from then on instead of the
// locale's; an empty code goes back to the locale. Set at the start, before the windows copy
// their texts.
void SetLanguageChoice(std::string_view languageCode);
// The language code of a locale name: "de_DE.UTF-8" gives "de"; "us" for an empty name, "C",
// "POSIX" or a name that does not start with letters.
[[nodiscard]] std::string LanguageFromLocale(std::string_view localeName);

// A menu caption as the title of the window it opens: without the accelerator marks ("&") and
// without the trailing "..." (or "…") that tells a menu's reader a window follows.
[[nodiscard]] std::string WindowCaption(std::string_view menuText);

// A copy of the texts for the current language.
[[nodiscard]] TLanguageTable GetLanguageTable();
// The texts for a language code (any case): "de", "sv", "es", "it" and "zh" have their own
// tables, every other code gives English. A chosen table is used whole.
[[nodiscard]] TLanguageTable GetLanguageTable(std::string_view languageCode);
