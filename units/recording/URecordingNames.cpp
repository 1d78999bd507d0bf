#include "recording/URecordingNames.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/UStrings.h"

namespace {

bool IsStripped(unsigned char c) {
    constexpr std::string_view kStripped = "\"'*+./:<>?\\|";
    return c < 32 || c == 127 || kStripped.find(static_cast<char>(c)) != std::string_view::npos;
}

// Replaces every occurrence of placeholder (ASCII, any case) in text.
void ReplaceNoCase(std::string& text, std::string_view placeholder, std::string_view value) {
    const std::string lowerPlaceholder = LowerText(placeholder);
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.size() - at >= placeholder.size() &&
            LowerText(std::string_view(text).substr(at, placeholder.size())) == lowerPlaceholder) {
            out += value;
            at += placeholder.size();
        } else {
            out += text[at];
            ++at;
        }
    }
    text = std::move(out);
}

std::string TwoDigits(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        std::array<char, 16> buffer{};
        std::snprintf(buffer.data(), buffer.size(), "%.02d", v);
        if (!out.empty()) {
            out += '-';
        }
        out += buffer.data();
    }
    return out;
}

} // namespace

std::string StripFileNameChars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (!IsStripped(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    if (out.size() > kMaxNameBytes) {
        std::size_t cut = kMaxNameBytes;
        // Back up to the first byte of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        out.resize(cut);
    }
    return out;
}

std::string ExpandNameScheme(std::string_view scheme, const std::tm& time, std::string_view station,
                             std::string_view event, std::string_view title) {
    std::string name(scheme);
    ReplaceNoCase(name, "%year", std::to_string(time.tm_year + 1900));
    ReplaceNoCase(name, "%date", TwoDigits({time.tm_mon + 1, time.tm_mday}));
    ReplaceNoCase(name, "%time", TwoDigits({time.tm_hour, time.tm_min, time.tm_sec}));
    const std::string stationText(station);
    const std::string eventText(event);
    const std::string titleText(title);
    std::string out;
    std::size_t at = 0;
    // One left-to-right pass for the text placeholders: a replaced value is never scanned
    // again, so "%title" inside a song title stays as it is.
    while (at < name.size()) {
        bool matched = false;
        for (const auto& [key, value] :
             {std::pair<std::string_view, const std::string*>{"%station", &stationText},
              {"%event", &eventText},
              {"%title", &titleText},
              {"%name", &titleText}}) {
            if (name.size() - at >= key.size() &&
                LowerText(std::string_view(name).substr(at, key.size())) == key) {
                out += *value;
                at += key.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            out += name[at];
            ++at;
        }
    }
    std::string cleaned = StripFileNameChars(out);
    return cleaned.empty() ? std::string("Recording") : cleaned;
}

std::string RecordingFolder(std::string_view recordingDir, std::string_view musicDir) {
    std::error_code error;
    std::string folder;
    if (!recordingDir.empty() && std::filesystem::is_directory(std::string(recordingDir), error)) {
        folder = recordingDir;
    } else {
        folder = musicDir;
        std::filesystem::create_directories(folder, error);
    }
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}
