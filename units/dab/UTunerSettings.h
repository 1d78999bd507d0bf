#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The tuner library's settings, shared by the library (which reads them when the device
// opens), the tools that write a private file for it and the tests. Pure functions; any thread.

// Where the signal of one frequency comes from: ETI frames (a recording or a command) or
// baseband samples that the library demodulates itself (a recording, a stick, an rtl_tcp server).
struct TSourceSpec {
    enum class TKind : std::uint8_t { skFile, skCommand, skIq, skRtlSdr, skRtlTcp };
    TKind Kind = TKind::skFile;
    // skFile, skIq: the path (absolute); skCommand: the command line; skRtlSdr: the stick's
    // index or serial number (empty: the first stick); skRtlTcp: "HOST:PORT".
    std::string Value;
    std::string Block; // block name for %c; empty when the key was a frequency
};

// The tuner settings file ("rtkdab.ini"):
//   [Sources]
//   5C=/data/ensemble.eti             a recording, replayed in real time and looped
//   178352=file:relative/to/this.eti
//   12B=command:eti-source --channel %c --freq %f
//   12C=iq:block12c.u8                a baseband recording at 2.048 Msps (.u8, .s16, .cf32)
//   11D=rtltcp:192.168.1.20:1234      an rtl_tcp server
//   *=rtlsdr                          every block of the band plans from the first stick
//                                     (rtlsdr:1 by index, rtlsdr:00000002 by serial)
//   [Tuner]
//   Gain=30   dB; missing or "auto": the library keeps the samples out of clipping
//   PPM=0     frequency correction of the stick's crystal
//   [Options]
//   Paced=1   0: files are read as fast as they are processed
//   Loop=1    0: a file plays once
// Keys are frequencies in kHz, block names or "*" (every block of every band plan that no
// other key names); relative paths are taken from the folder of the settings file. A file
// without a [Sources] section (one that only sets the gain, say) means "*=rtlsdr". A value the
// library cannot use (an rtltcp address without a port, say) leaves its key out.
struct TTunerSettings {
    std::map<std::int32_t, TSourceSpec> Sources; // by frequency, kHz
    bool Paced = true;
    bool Loop = true;
    std::optional<double> Gain; // dB; nullopt: automatic
    std::int32_t Ppm = 0;
};

// What the library does without a settings file: every block from the first stick.
[[nodiscard]] TTunerSettings StickSettings();
// Splits "HOST:PORT" ("[::1]:1234" for IPv6); nullopt when either part is missing or the port
// is not 1..65535.
[[nodiscard]] std::optional<std::pair<std::string, std::uint16_t>>
SplitHostPort(std::string_view address);

// The source a [Sources] value names ("rtltcp:host:1234", "iq:file.u8"...), relative paths taken
// from folder; nullopt when the library could not use it.
[[nodiscard]] std::optional<TSourceSpec> ParseSource(const std::string& value,
                                                     const std::filesystem::path& folder);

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
