#include "core/UIniFile.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>
#include <utility>

#include "core/UAtomicFile.h"
#include "core/UStrings.h"
#include "core/UText.h"
#include "core/UTrace.h"

namespace {

// A settings file larger than this is damaged beyond use: it is kept aside, never read in part.
constexpr std::uintmax_t kMaxFileBytes = 32 * 1024 * 1024;

std::string OneLine(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == '\r' || c == '\n' || c == '\0') {
            c = ' ';
        }
    }
    return result;
}

// Reads the whole text as a number of type T; false when anything is left over.
template <typename T> bool ParseWhole(std::string_view text, T& value) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

bool ParseInteger(std::string_view text, std::int32_t& value) {
    text = TrimBlanks(text);
    bool negative = false;
    std::string_view digits = text;
    if (digits.starts_with('-')) {
        negative = true;
        digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.starts_with('$')) {
        base = 16;
        digits.remove_prefix(1);
    } else if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (base == 10) {
        return ParseWhole(text, value);
    }
    std::int64_t wide = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, wide, 16);
    if (ec != std::errc() || ptr != end || digits.empty()) {
        return false;
    }
    if (negative) {
        wide = -wide;
    }
    if (wide < INT32_MIN || wide > INT32_MAX) {
        return false;
    }
    value = static_cast<std::int32_t>(wide);
    return true;
}

} // namespace

char DecimalSeparatorForLocale(const std::string& localeName) {
    if (localeName.empty()) {
        return '.';
    }
    try {
        const std::locale locale(localeName);
        const char separator = std::use_facet<std::numpunct<char>>(locale).decimal_point();
        return separator == '\0' ? '.' : separator;
    } catch (const std::exception&) {
        return '.';
    }
}

char UserDecimalSeparator() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return DecimalSeparatorForLocale(value);
        }
    }
    return '.';
}

TIniFile::TIniFile(std::filesystem::path fileName, char decimalSeparator)
    : FFileName(std::move(fileName)), FDecimalSeparator(decimalSeparator) {
    Load();
}

TIniFile::~TIniFile() {
    std::lock_guard lock(FLock);
    if (FModified) {
        (void)SaveLocked();
    }
}

void TIniFile::Load() {
    RemoveStaleTemporaries(FFileName); // left by a save that was killed
    std::error_code error;
    if (!std::filesystem::is_regular_file(FFileName, error)) {
        return; // missing, or something that is no file (a save then fails and keeps changes)
    }
    const auto size = std::filesystem::file_size(FFileName, error);
    if (error) {
        KeepAside("its size cannot be read");
        return;
    }
    if (size > kMaxFileBytes) {
        KeepAside("it is larger than " + std::to_string(kMaxFileBytes) + " bytes");
        return;
    }
    std::ifstream file(FFileName, std::ios::binary);
    if (!file) {
        KeepAside("it cannot be opened");
        return;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (static_cast<std::uintmax_t>(file.gcount()) != size) {
        KeepAside("it could not be read completely");
        return;
    }
    Parse(text);
}

void TIniFile::KeepAside(std::string_view reason) {
    auto aside = FFileName;
    aside +=
        ".unreadable-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
    std::error_code error;
    std::filesystem::rename(FFileName, aside, error);
    Trace("Settings file " + FFileName.string() + " not used: " + std::string(reason) +
          (error ? "; it could not be moved aside, and is not written to"
                 : "; kept as " + aside.string()));
    if (error) {
        // Writes stay in memory only: an unreadable file is never replaced by a partial one.
        FFileName.clear();
    }
}

void TIniFile::AddLine(TSection& section, TLine line) {
    if (!line.Key.empty()) {
        section.Keys.emplace(LowerText(line.Key), section.Lines.size());
    }
    section.Lines.push_back(std::move(line));
}

void TIniFile::ReindexKeys(TSection& section) {
    section.Keys.clear();
    for (std::size_t i = 0; i < section.Lines.size(); ++i) {
        if (!section.Lines[i].Key.empty()) {
            section.Keys.emplace(LowerText(section.Lines[i].Key), i);
        }
    }
}

void TIniFile::ReindexSections() {
    FSectionIndex.clear();
    for (std::size_t i = 0; i < FSections.size(); ++i) {
        FSectionIndex.emplace(LowerText(FSections[i].Name), i);
    }
}

void TIniFile::Parse(std::string_view text) {
    TSection* current = nullptr;
    std::string withoutNuls;
    for (std::string_view raw : TLines(text)) {
        if (raw.find('\0') != std::string_view::npos) {
            // A damaged line costs only itself: a key line with a NUL is dropped, while a
            // section header still opens its section (without it, the section's keys would
            // land in the one before).
            withoutNuls.assign(raw);
            std::erase(withoutNuls, '\0');
            if (!TrimBlanks(withoutNuls).starts_with('[')) {
                continue;
            }
            raw = withoutNuls;
        }
        std::string decoded;
        if (!IsValidUtf8(raw)) {
            decoded = Windows1252ToUtf8(raw);
            raw = decoded;
        }
        const std::string_view line = TrimBlanks(raw);
        if (line.empty()) {
            continue;
        }
        if (line.front() == ';' || line.front() == '#') {
            if (current != nullptr) {
                current->Lines.push_back({{}, std::string(line)});
            }
            continue;
        }
        if (line.front() == '[') {
            const auto close = line.find(']');
            if (close == std::string_view::npos) {
                current = nullptr; // damaged header: its keys cannot be placed
                continue;
            }
            const std::string_view name = TrimBlanks(line.substr(1, close - 1));
            current = FindSection(name);
            if (current == nullptr) {
                FSectionIndex.emplace(LowerText(name), FSections.size());
                FSections.push_back({std::string(name), {}, {}});
                current = &FSections.back();
            }
            continue;
        }
        const auto equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = TrimBlanks(line.substr(0, equals));
        if (key.empty()) {
            continue;
        }
        AddLine(*current, {std::string(key), std::string(TrimBlanks(line.substr(equals + 1)))});
    }
}

std::string TIniFile::ToText() const {
    std::lock_guard lock(FLock);
    return ToTextLocked();
}

std::string TIniFile::ToTextLocked() const {
    std::string text;
    for (const TSection& section : FSections) {
        if (!text.empty()) {
            text += '\n';
        }
        text += '[';
        text += section.Name;
        text += "]\n";
        for (const TLine& line : section.Lines) {
            if (!line.Key.empty()) {
                text += line.Key;
                text += '=';
            }
            text += line.Value;
            text += '\n';
        }
    }
    return text;
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view section) const {
    const auto found = FSectionIndex.find(LowerText(section));
    return found == FSectionIndex.end() ? nullptr : &FSections[found->second];
}

TIniFile::TSection* TIniFile::FindSection(std::string_view section) {
    return const_cast<TSection*>(std::as_const(*this).FindSection(section));
}

const std::string* TIniFile::FindValue(std::string_view section, std::string_view key) const {
    const TSection* found = FindSection(section);
    if (found == nullptr) {
        return nullptr;
    }
    const auto line = found->Keys.find(LowerText(key));
    return line == found->Keys.end() ? nullptr : &found->Lines[line->second].Value;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    std::lock_guard lock(FLock);
    const std::string* value = FindValue(section, key);
    return value != nullptr ? *value : std::string(defaultValue);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t defaultValue) const {
    std::lock_guard lock(FLock);
    const std::string* text = FindValue(section, key);
    std::int32_t value = 0;
    if (text == nullptr || !ParseInteger(*text, value)) {
        return defaultValue;
    }
    return value;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    std::lock_guard lock(FLock);
    const std::string* text = FindValue(section, key);
    if (text == nullptr) {
        return defaultValue;
    }
    std::int32_t value = 0;
    if (ParseInteger(*text, value)) {
        return value != 0;
    }
    if (EqualsNoCase(*text, "true")) {
        return true;
    }
    if (EqualsNoCase(*text, "false")) {
        return false;
    }
    return defaultValue;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key,
                           double defaultValue) const {
    std::lock_guard lock(FLock);
    const std::string* found = FindValue(section, key);
    if (found == nullptr) {
        return defaultValue;
    }
    std::string text(TrimBlanks(*found));
    // The user's separator, a dot or a comma: a file written under another locale still reads.
    for (char& c : text) {
        if (c == FDecimalSeparator || c == ',') {
            c = '.';
        }
    }
    double value = 0;
    if (!ParseWhole(std::string_view(text), value) || !std::isfinite(value)) {
        return defaultValue;
    }
    return value;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::lock_guard lock(FLock);
    const std::string cleanSection = OneLine(section);
    const std::string cleanKey = OneLine(key);
    std::string cleanValue = OneLine(value);
    TSection* found = FindSection(cleanSection);
    if (found == nullptr) {
        FSectionIndex.emplace(LowerText(cleanSection), FSections.size());
        FSections.push_back({cleanSection, {}, {}});
        found = &FSections.back();
    }
    if (const auto known = found->Keys.find(LowerText(cleanKey)); known != found->Keys.end()) {
        TLine& line = found->Lines[known->second];
        if (line.Value == cleanValue) {
            return;
        }
        line.Value = std::move(cleanValue);
        Changed();
        return;
    }
    AddLine(*found, {cleanKey, std::move(cleanValue)});
    Changed();
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    for (char& c : text) {
        if (c == '.') {
            c = FDecimalSeparator;
        }
    }
    WriteString(section, key, text);
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    std::lock_guard lock(FLock);
    std::vector<std::string> keys;
    if (const TSection* found = FindSection(section)) {
        for (const TLine& line : found->Lines) {
            if (!line.Key.empty()) {
                keys.push_back(line.Key);
            }
        }
    }
    return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::lock_guard lock(FLock);
    std::vector<std::string> names;
    for (const TSection& section : FSections) {
        names.push_back(section.Name);
    }
    return names;
}

void TIniFile::EraseSection(std::string_view section) {
    std::lock_guard lock(FLock);
    const TSection* found = FindSection(section);
    if (found == nullptr) {
        return;
    }
    FSections.erase(FSections.begin() + (found - FSections.data()));
    ReindexSections();
    Changed();
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    std::lock_guard lock(FLock);
    TSection* found = FindSection(section);
    if (found == nullptr) {
        return;
    }
    for (auto it = found->Lines.begin(); it != found->Lines.end(); ++it) {
        if (!it->Key.empty() && EqualsNoCase(it->Key, key)) {
            found->Lines.erase(it);
            ReindexKeys(*found);
            Changed();
            return;
        }
    }
}

bool TIniFile::SectionExists(std::string_view section) const {
    std::lock_guard lock(FLock);
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    std::lock_guard lock(FLock);
    return FindValue(section, key) != nullptr;
}

void TIniFile::BeginUpdate() {
    std::lock_guard lock(FLock);
    ++FUpdateCount;
}

void TIniFile::EndUpdate() {
    std::lock_guard lock(FLock);
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FModified) {
        (void)SaveLocked();
    }
}

bool TIniFile::UpdateFile() {
    std::lock_guard lock(FLock);
    return !FModified || SaveLocked();
}

bool TIniFile::Modified() const {
    std::lock_guard lock(FLock);
    return FModified;
}

void TIniFile::Changed() {
    FModified = true;
    if (FUpdateCount == 0) {
        (void)SaveLocked();
    }
}

bool TIniFile::SaveLocked() {
    if (FFileName.empty()) {
        return false; // the file on disk could not be read nor moved aside: never overwrite it
    }
    if (SaveFileAtomically(FFileName, ToTextLocked())) {
        FModified = false;
    }
    return !FModified;
}
