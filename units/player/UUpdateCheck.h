#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/UIniFile.h"
#include "core/ULifetime.h"

// The station-database update: asks the station-database server for the newest database
// version, asks the user, downloads the database into the configuration folder as "update.db"
// and has the station views reload it. Without a server (Server/Host empty, the default) the
// community station directory is the source: its newest change time is the version, and its
// station list is built into "update.db" (directory/UDirectoryService.h).

inline constexpr std::string_view kUpdateVersionPath = "/Quarn/update.txt";
inline constexpr std::string_view kUpdateDatabasePath = "/Quarn/update.db";
// A version text is a short date; a longer reply is not one.
inline constexpr std::size_t kMaxVersionTextBytes = 256;

// True when newest sorts after installed in an ordinal comparison of their UTF-16 code units
// (case-sensitive, no date logic: "01.07.2017" is not newer than "28.06.2017").
[[nodiscard]] bool IsNewerVersion(std::string_view newest, std::string_view installed);

// Worker threads (they block for up to a few seconds).
// The newest version text from serverHost (the Server/Host setting), without surrounding
// blanks and line breaks; empty on any failure or without a server.
[[nodiscard]] std::string FetchDatabaseVersion(std::string_view serverHost);
// Downloads the database to configDir/"update.db". The file is replaced only after the whole
// body has arrived and loads as a complete station tree with a root; otherwise the old file stays
// and no partial or temporary file remains. False on any failure.
[[nodiscard]] bool DownloadDatabase(std::string_view serverHost,
                                    const std::filesystem::path& configDir);
// True when file holds one complete station tree with a root and nothing after it.
[[nodiscard]] bool IsStationDatabaseFile(const std::filesystem::path& file);

// What the update check asks of the main window. UI thread.
struct TUpdateCallbacks {
    // Enables or disables the menu item "Check for Database Updates...".
    std::function<void(bool enabled)> SetMenuEnabled;
    // Shows the question window modally; true for "Yes".
    std::function<bool()> AskUser;
    // Reloads every station view from the new database, in this order: the main window (which
    // then shows the root level), the recorder window, the mini player and the tile window.
    std::function<void()> ReloadViews;
};

enum class TUpdateState : std::uint8_t {
    usIdle,        // never asked
    usChecking,    // fetching the version text
    usUpToDate,    // no newer version, or the check failed: the menu item stays disabled
    usDownloading, // the user said yes
    usDeclined,    // the user said no: the menu item is enabled again
    usFailed,      // the download failed: the old database stays, the menu item is enabled
    usUpdated,     // the new database is in place and Server/Version holds its version
};

// Drives one menu item. UI thread; the network work runs on background tasks whose finish steps
// return to the UI thread. Destroying the object while a task runs is safe: the task's finish
// step then does nothing (a downloaded database is still in place for the next start).
class TUpdateCheck {
public:
    // ini: the settings file (Server/Host, Server/Version). configDir: where "update.db" goes.
    TUpdateCheck(TIniFile& ini, std::filesystem::path configDir, TUpdateCallbacks callbacks);
    ~TUpdateCheck();
    TUpdateCheck(const TUpdateCheck&) = delete;
    TUpdateCheck& operator=(const TUpdateCheck&) = delete;

    // The menu item's click: disables it and starts the version check.
    void mnuUpdateClick();
    // At start: checks the community directory (as the click does) when it is the source and
    // the last check that reached it (Services/DirectoryChecked) is a week or more before now
    // (seconds since 1970). True when a check started.
    bool AutoCheck(std::int64_t now);
    static constexpr std::int64_t kAutoCheckIntervalSeconds = 7 * 24 * 3600;

    // False when no station-database server is set and the community directory is switched
    // off: a click then ends as a failed check.
    [[nodiscard]] bool HasServer() const;
    // True while the community directory is the source (no station-database server is set).
    [[nodiscard]] bool UsesDirectory() const;
    [[nodiscard]] TUpdateState State() const { return FState; }
    // The version text of the last check; empty before or after a failed one.
    [[nodiscard]] const std::string& NewestVersion() const { return FNewestVersion; }

private:
    void VersionArrived(std::string newest);
    void DownloadFinished(bool success);

    TIniFile& FIni;
    std::filesystem::path FConfigDir;
    TUpdateCallbacks FCallbacks;
    TUpdateState FState = TUpdateState::usIdle;
    std::string FNewestVersion;
    std::string FServerHost;
    // The community directory's servers found by the version check, asked again for the list.
    std::shared_ptr<std::vector<std::string>> FDirectoryBases;
    // Last: ends first, so a task's finish step never reaches a half-destroyed check.
    TLifetime FLifetime;
};
