#include "dab/UTunerSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "dab/UBandPlan.h"

namespace {

std::string Trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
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
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
        base = std::filesystem::path(home) / ".config";
    } else {
        return {};
    }
    return base / "Olvek" / "Tunelark" / "rtkdab.ini";
}

std::optional<TTunerSettings> LoadTunerSettings(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (file.empty() || !in) {
        return std::nullopt;
    }
    TTunerSettings settings;
    const auto folder = file.parent_path();
    std::string section;
    std::string line;
    while (std::getline(in, line)) {
        const auto text = Trim(line);
        if (text.empty() || text[0] == ';' || text[0] == '#') {
            continue;
        }
        if (text.front() == '[' && text.back() == ']') {
            section = Lower(Trim(std::string_view(text).substr(1, text.size() - 2)));
            continue;
        }
        const auto eq = text.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const auto key = Trim(std::string_view(text).substr(0, eq));
        const auto value = Trim(std::string_view(text).substr(eq + 1));
        if (section == "options") {
            const bool on = value == "1" || Lower(value) == "true" || Lower(value) == "yes";
            if (Lower(key) == "paced") {
                settings.Paced = on;
            } else if (Lower(key) == "loop") {
                settings.Loop = on;
            }
            continue;
        }
        if (section != "sources" || key.empty() || value.empty()) {
            continue;
        }
        std::int32_t kHz = 0;
        TSourceSpec spec;
        if (std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); })) {
            if (key.size() > 9) {
                continue;
            }
            kHz = std::stoi(key);
            spec.Block = FrequencyBlock(kHz);
        } else if (const auto freq = BlockFrequency(key)) {
            kHz = *freq;
            spec.Block = FrequencyBlock(kHz);
        } else {
            continue;
        }
        if (StartsWith(value, "command:")) {
            spec.Kind = TSourceSpec::TKind::skCommand;
            spec.Value = Trim(std::string_view(value).substr(8));
        } else {
            std::filesystem::path path = StartsWith(value, "file:") ? Trim(value.substr(5)) : value;
            if (path.is_relative()) {
                path = folder / path;
            }
            spec.Value = path.string();
        }
        settings.Sources[kHz] = std::move(spec);
    }
    return settings;
}

std::vector<std::string> ExpandCommand(std::string_view command, std::int32_t kHz,
                                       std::string_view block) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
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
