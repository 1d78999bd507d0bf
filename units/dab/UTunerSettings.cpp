/*
 * Reads the tuner library's settings. TunerSettingsFile picks the path from the environment.
 * LoadTunerSettings parses the INI-style file line by line into options, tuner values and a
 * frequency-keyed source map. ParseSource and SplitHostPort check each source value, and
 * FillAllBlocks gives the "*" source to every band-plan block that no key names. ExpandCommand
 * turns a command source into an argument list for one frequency. No state is kept between calls.
 */
#include "dab/UTunerSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "dab/UBandPlan.h"

namespace {

std::string Trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // A string of nothing but blanks trims to empty.
    if (b == std::string_view::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

std::filesystem::path TunerSettingsFile() {
    if (const char* explicitFile = std::getenv("TUNELARK_RTKDAB_CONFIG");
        explicitFile != nullptr && *explicitFile != 0) {
        return explicitFile;
    }
    std::filesystem::path base;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
        base = std::filesystem::path(home) / ".config";
    } else {
        // The empty path makes LoadTunerSettings return nullopt.
        return {};
    }
    return base / "Olvek" / "Tunelark" / "rtkdab.ini";
}

std::optional<std::pair<std::string, std::uint16_t>> SplitHostPort(std::string_view address) {
    // The last colon splits host from port. For example, "[::1]:1234" gives host "::1" once the
    // brackets are stripped. A bare "::1:1234" leaves colons in the host and is rejected.
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size()) {
        return std::nullopt;
    }
    auto host = address.substr(0, colon);
    const auto port = address.substr(colon + 1);
    // Five digits at most keep stoi inside int. A value such as 99999 or 0 passes here and is
    // rejected by the range check below.
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    const int number = std::stoi(std::string(port));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt; // an IPv6 address needs its brackets
    }
    if (host.empty() || number < 1 || number > 65535) {
        return std::nullopt;
    }
    return std::pair{std::string(host), static_cast<std::uint16_t>(number)};
}

std::optional<TSourceSpec> ParseSource(const std::string& value,
                                       const std::filesystem::path& folder) {
    TSourceSpec spec;
    const auto relative = [&](std::string_view file) {
        std::filesystem::path path = Trim(file);
        if (path.empty()) {
            return std::string();
        }
        if (path.is_relative()) {
            path = folder / path;
        }
        return path.string();
    };
    // Prefixes are matched case-insensitively except "command:" and "file:", which must be lower
    // case. The value always keeps its original case, so paths and serial numbers are not altered.
    const auto lower = Lower(value);
    if (StartsWith(value, "command:")) {
        spec.Kind = TSourceSpec::TKind::skCommand;
        spec.Value = Trim(std::string_view(value).substr(8));
    } else if (lower == "rtlsdr" || StartsWith(lower, "rtlsdr:")) {
        spec.Kind = TSourceSpec::TKind::skRtlSdr;
        // "rtlsdr" and "rtlsdr:" both give an empty value, which means the first stick; "rtlsdr:1"
        // gives "1".
        spec.Value = lower.size() > 7 ? Trim(std::string_view(value).substr(7)) : std::string();
    } else if (StartsWith(lower, "rtltcp:")) {
        spec.Kind = TSourceSpec::TKind::skRtlTcp;
        spec.Value = Trim(std::string_view(value).substr(7));
        if (!SplitHostPort(spec.Value)) {
            return std::nullopt;
        }
    } else if (StartsWith(lower, "iq:")) {
        spec.Kind = TSourceSpec::TKind::skIq;
        spec.Value = relative(std::string_view(value).substr(3));
    } else {
        // Anything without a known prefix is a file path, with an optional "file:" in front.
        spec.Value =
            relative(StartsWith(value, "file:") ? std::string_view(value).substr(5) : value);
    }
    // Only a stick source may have an empty value; a blank path or command makes the source
    // unusable.
    if (spec.Value.empty() && spec.Kind != TSourceSpec::TKind::skRtlSdr) {
        return std::nullopt;
    }
    return spec;
}

namespace {

// Gives every block of every band plan that has no source of its own the source of "*".
void FillAllBlocks(TTunerSettings& settings, const TSourceSpec& all) {
    for (const auto& plan : BandPlans()) {
        for (const auto& block : plan.Blocks) {
            // A block that a key already names keeps its own source. Each copy gets its block name
            // so that %c can expand.
            if (!settings.Sources.contains(block.Freq)) {
                auto spec = all;
                spec.Block = FrequencyBlock(block.Freq);
                settings.Sources.emplace(block.Freq, std::move(spec));
            }
        }
    }
}

} // namespace

TTunerSettings StickSettings() {
    TTunerSettings settings;
    FillAllBlocks(settings, TSourceSpec{TSourceSpec::TKind::skRtlSdr, {}, {}});
    return settings;
}

std::optional<TTunerSettings> LoadTunerSettings(const std::filesystem::path& file) {
    std::ifstream in(file);
    // The empty-path check covers TunerSettingsFile finding no location.
    if (file.empty() || !in) {
        return std::nullopt;
    }
    TTunerSettings settings;
    std::optional<TSourceSpec> all;
    bool hasSources = false;
    const auto folder = file.parent_path();
    std::string section;
    std::string line;
    while (std::getline(in, line)) {
        const auto text = Trim(line);
        if (text.empty() || text[0] == ';' || text[0] == '#') {
            continue;
        }
        // Section names are case-insensitive. Once a [Sources] header is seen, the rtlsdr default
        // no longer applies, even when the section stays empty.
        if (text.front() == '[' && text.back() == ']') {
            section = Lower(Trim(std::string_view(text).substr(1, text.size() - 2)));
            hasSources = hasSources || section == "sources";
            continue;
        }
        const auto eq = text.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const auto key = Trim(std::string_view(text).substr(0, eq));
        const auto value = Trim(std::string_view(text).substr(eq + 1));
        if (section == "options") {
            // Only "1", "true" or "yes" (in any case) turn an option on; any other value turns it
            // off.
            const bool on = value == "1" || Lower(value) == "true" || Lower(value) == "yes";
            if (Lower(key) == "paced") {
                settings.Paced = on;
            } else if (Lower(key) == "loop") {
                settings.Loop = on;
            }
            continue;
        }
        if (section == "tuner") {
            char* end = nullptr;
            // The whole value must parse as a finite number. "auto" or "30dB" gives an automatic
            // gain, and a non-numeric PPM keeps its earlier value. The gain is clamped to -10..100
            // dB. PPM is clamped to ±10000 and rounded, so "2.5" gives 3.
            const double number = std::strtod(value.c_str(), &end);
            const bool isNumber =
                !value.empty() && end == value.c_str() + value.size() && std::isfinite(number);
            if (Lower(key) == "gain") {
                settings.Gain =
                    isNumber ? std::optional(std::clamp(number, -10.0, 100.0)) : std::nullopt;
            } else if (Lower(key) == "ppm" && isNumber) {
                settings.Ppm =
                    static_cast<std::int32_t>(std::lround(std::clamp(number, -1e4, 1e4)));
            }
            continue;
        }
        if (section != "sources" || key.empty() || value.empty()) {
            continue;
        }
        auto spec = ParseSource(value, folder);
        if (!spec) {
            continue;
        }
        // If "*" appears more than once, the last usable value wins.
        if (key == "*") {
            all = std::move(spec);
            continue;
        }
        std::int32_t kHz = 0;
        if (std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); })) {
            // Up to 9 digits always fit an int; longer keys are skipped.
            if (key.size() > 9) {
                continue;
            }
            kHz = std::stoi(key);
        } else if (const auto freq = BlockFrequency(key)) {
            kHz = *freq;
        } else {
            continue;
        }
        spec->Block = FrequencyBlock(kHz);
        // A key repeated later overwrites the earlier source for that frequency.
        settings.Sources[kHz] = std::move(*spec);
    }
    if (!hasSources) {
        all = TSourceSpec{TSourceSpec::TKind::skRtlSdr, {}, {}};
    }
    if (all) {
        FillAllBlocks(settings, *all);
    }
    return settings;
}

std::vector<std::string> ExpandCommand(std::string_view command, std::int32_t kHz,
                                       std::string_view block) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    // First phase: split the line into words. inWord, not an empty word, marks a started argument,
    // so '' still yields an empty argument. Inside single quotes every character is literal;
    // inside double quotes a backslash takes the next character. A trailing backslash is kept as
    // it is, and an unclosed quote runs to the end of the line.
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else if (c == '\\' && quote == '"' && i + 1 < command.size()) {
                word += command[++i];
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < command.size()) {
            word += command[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    // Second phase: substitutions run inside each word after splitting, so a value with blanks
    // never splits an argument. For example, "--freq=%f" with 178352 becomes "--freq=178352", and
    // "100%%" becomes "100%". An unknown code or a trailing '%' is copied unchanged.
    const auto frequency = std::to_string(kHz);
    for (auto& w : words) {
        std::string out;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] == '%' && i + 1 < w.size()) {
                const char code = w[i + 1];
                if (code == 'f') {
                    out += frequency;
                    ++i;
                    continue;
                }
                if (code == 'c') {
                    out += block;
                    ++i;
                    continue;
                }
                if (code == '%') {
                    out += '%';
                    ++i;
                    continue;
                }
            }
            out += w[i];
        }
        w = std::move(out);
    }
    return words;
}
