#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/UIniFile.h"

// Folders and the shared settings file. UI thread. Every folder returned ends with "/".

// The version record compiled into the program; it names the application subfolder.
struct TVersionRecord {
    std::string CompanyName;
    std::string ProductName;
};
// This program's record: "Olvek", "Tunelark".
[[nodiscard]] const TVersionRecord& GetVersionRecord();
// "Company/Product" from the trimmed record values; the base name of programFile without its
// extension when the record is missing or either value is empty after trimming.
[[nodiscard]] std::string ApplicationSubfolder(const std::optional<TVersionRecord>& record,
                                               std::string_view programFile);

// The folder of the running program file. Tests point it elsewhere with SetProgramDir.
[[nodiscard]] std::string GetProgramDir();
// Replaces the program folder for tests; an empty text restores the real one.
void SetProgramDir(std::string_view folder);

// $XDG_CONFIG_HOME (when set and absolute, else ~/.config) + the application subfolder.
// Created with its parents every time it is asked for; creation errors are ignored.
[[nodiscard]] std::string GetConfigDir();

// Configuration folder + name. With copyDefaults, when that file is missing, its folder is
// created and every regular file of the program folder that matches name (a sub-path whose
// last part may hold the wildcards "*" and "?") is copied into the configuration folder unless
// it exists there already; copying errors are ignored. A name that is absolute or holds a ".."
// part could leave the configuration folder: it gives an empty text and copies nothing.
[[nodiscard]] std::string GetConfigFile(std::string_view name, bool copyDefaults);

inline constexpr std::string_view kSettingsFileName = "tunelark.ini";
// The shared settings object for GetConfigFile("tunelark.ini", false), created on first use.
[[nodiscard]] TIniFile& GetIniFile();
// Program end (and tests): saves what is unsaved and frees the shared object; the next
// GetIniFile loads the file again.
void ReleaseIniFile();

// The user's music folder: XDG_MUSIC_DIR from user-dirs.dirs in the XDG configuration folder,
// else ~/Music.
[[nodiscard]] std::string GetMusicDir();
// XDG_MUSIC_DIR of a user-dirs.dirs text with $HOME expanded; empty when absent or unusable.
[[nodiscard]] std::string ParseUserDirsMusic(std::string_view text, std::string_view home);

// The user's home folder without trailing "/": $HOME, else the password database.
[[nodiscard]] std::string GetHomeDir();

struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool operator==(const TRect&) const = default;
};
// Pulls a window's bounds onto a screen of screenWidth x screenHeight: a size larger than the
// screen is cut to it, a negative left or top becomes 0, and a left (top) beyond the screen's
// width (height) puts the window at the right (bottom) edge.
[[nodiscard]] TRect FitToScreen(TRect form, std::int32_t screenWidth, std::int32_t screenHeight);

// Tablet mode does not exist on the Linux desktop: both report false.
class TTabletPCSupport {
public:
    [[nodiscard]] static bool SupportTabletMode() { return false; }
    [[nodiscard]] static bool QueryTabletMode() { return false; }
};
