#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The tuner library's settings, shared by the library (which reads them when the device
// opens), the tools that write a private file for it and the tests. Pure functions; any thread.

// Where the ETI stream of one frequency comes from.
struct TSourceSpec {
    enum class TKind : std::uint8_t { skFile, skCommand };
    TKind Kind = TKind::skFile;
    std::string Value; // file path (absolute) or the command line
    std::string Block; // block name for %c; empty when the key was a frequency
};

// The tuner settings file ("rtkdab.ini"):
//   [Sources]
//   5C=/data/ensemble.eti             a recording, replayed in real time and looped
//   178352=file:relative/to/this.eti
//   12B=command:eti-source --channel %c --freq %f
//   [Options]
//   Paced=1   0: files are read as fast as they are processed
//   Loop=1    0: a file plays once
// Keys are frequencies in kHz or block names; relative paths are taken from the folder of the
// settings file.
struct TTunerSettings {
    std::map<std::int32_t, TSourceSpec> Sources; // by frequency, kHz
    bool Paced = true;
    bool Loop = true;
};

// The settings file: $TUNELARK_RTKDAB_CONFIG when set, else "rtkdab.ini" in
// $XDG_CONFIG_HOME/Olvek/Tunelark/ (or ~/.config/Olvek/Tunelark/).
[[nodiscard]] std::filesystem::path TunerSettingsFile();
// nullopt when the file cannot be read.
[[nodiscard]] std::optional<TTunerSettings> LoadTunerSettings(const std::filesystem::path& file);

// Splits a command line into arguments (blanks separate; '...' and "..." quote; backslash
// escapes) and then replaces %f (kHz), %c (block) and %% inside each argument. A substituted
// value never splits an argument or reaches a shell.
[[nodiscard]] std::vector<std::string> ExpandCommand(std::string_view command, std::int32_t kHz,
                                                     std::string_view block);
