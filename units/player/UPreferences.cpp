#include "player/UPreferences.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>
#include <tuple>
#include <type_traits>

#include "core/UIniFile.h"
#include "core/UServiceHosts.h"
#include "core/USettingsKeys.h"
#include "dab/UBandPlan.h"
#include "dab/UTunerSettings.h"
#include "recording/URecordingNames.h"

namespace {

constexpr std::string_view kSectionSources = "Sources";
constexpr std::string_view kNextStart = "Used from the next start.";

std::string Trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

bool HasControlOrBlank(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' ' || c == 127; });
}

bool IsWebAddress(std::string_view s) {
    return (s.starts_with("http://") && s.size() > 7) ||
           (s.starts_with("https://") && s.size() > 8);
}

std::optional<std::int32_t> ParseNumber(std::string_view text) {
    const std::string trimmed = Trim(text);
    std::int32_t number = 0;
    const auto [end, error] =
        std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size()) {
        return std::nullopt;
    }
    return number;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(Trim(text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start)));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Non-blank lines, trimmed, the key's blanks around "=" dropped: the form both the file and the
// comparison with the stored lines use.
std::vector<std::pair<std::string, std::string>> SourceEntries(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& line : SplitLines(text)) {
        if (line.empty()) {
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            entries.emplace_back(line, std::string());
        } else {
            entries.emplace_back(Trim(std::string_view(line).substr(0, eq)),
                                 Trim(std::string_view(line).substr(eq + 1)));
        }
    }
    return entries;
}

std::string JoinEntries(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text;
    for (const auto& [key, value] : entries) {
        if (!text.empty()) {
            text += '\n';
        }
        text += key + "=" + value;
    }
    return text;
}

template <typename T> std::string DefaultText(const TSetting<T>& setting) {
    if constexpr (std::is_same_v<T, bool>) {
        return setting.Default ? "1" : "0";
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return std::to_string(setting.Default);
    } else {
        return std::string(setting.Default);
    }
}

template <typename T>
TPreferenceField MakeField(std::string name, std::string caption, TPreferenceKind kind,
                           const TSetting<T>& setting) {
    TPreferenceField field;
    field.Name = std::move(name);
    field.Caption = std::move(caption);
    field.Kind = kind;
    field.Section = std::string(setting.Section);
    field.Key = std::string(setting.Key);
    field.Default = DefaultText(setting);
    return field;
}

} // namespace

namespace preferences {

std::string CheckWritableFolder(std::string_view value) {
    const std::string path = Trim(value);
    if (path.empty()) {
        return {};
    }
    if (!path.starts_with('/')) {
        return "Give the whole path of the folder, starting with \"/\".";
    }
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        return "This folder does not exist.";
    }
    // Write permission alone can lie (a read-only mount, an ACL): only a real file tells.
    const std::filesystem::path probe =
        std::filesystem::path(path) /
        (".tunelark-write-test-" + std::to_string(std::random_device()()));
    bool writable = false;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        writable = out && (out << 'x') && out.flush();
    }
    std::filesystem::remove(probe, error);
    return writable ? std::string() : "Recordings cannot be written to this folder.";
}

std::string CheckTileTemplate(std::string_view value) {
    const std::string text = Trim(value);
    if (text.empty()) {
        return {};
    }
    if (!IsWebAddress(text) || HasControlOrBlank(text)) {
        return "The tile address must start with http:// or https:// and hold no blanks.";
    }
    std::string missing;
    for (std::string_view part : {"{z}", "{x}", "{y}"}) {
        if (text.find(part) == std::string::npos) {
            missing += missing.empty() ? "" : ", ";
            missing += part;
        }
    }
    if (!missing.empty()) {
        return "The tile address needs {z}, {x} and {y}; missing: " + missing + ".";
    }
    return {};
}

std::string CheckHost(std::string_view value) {
    const std::string text = Trim(value);
    if (text.empty() || !ServiceAddress(text, "/").empty()) {
        return {};
    }
    return "Give a host name, with an optional port and http:// or https:// before it "
           "(no path).";
}

std::string CheckToken(std::string_view value) {
    return HasControlOrBlank(Trim(value)) ? "This value cannot hold blanks." : std::string();
}

std::string CheckMailAddress(std::string_view value) {
    const std::string text = Trim(value);
    if (text.empty()) {
        return {};
    }
    const auto at = text.find('@');
    if (at == 0 || at == std::string::npos || at + 1 == text.size() ||
        text.find('@', at + 1) != std::string::npos || HasControlOrBlank(text)) {
        return "Give a mail address such as name@example.org.";
    }
    return {};
}

std::string CheckWebAddress(std::string_view value) {
    const std::string text = Trim(value);
    if (text.empty() || (IsWebAddress(text) && !HasControlOrBlank(text))) {
        return {};
    }
    return "Give an address starting with http:// or https://.";
}

std::string CheckDirectoryServers(std::string_view value) {
    std::string_view rest = value;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string server = Trim(rest.substr(0, comma));
        if (!server.empty() && !CheckWebAddress(server).empty()) {
            return "Give addresses starting with http:// or https://, separated by commas.";
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return {};
}

std::string CheckNameScheme(std::string_view value) {
    return Trim(value).empty() ? "The name scheme cannot be empty." : std::string();
}

std::string CheckDabSources(std::string_view value) {
    int number = 0;
    for (const std::string& line : SplitLines(value)) {
        ++number;
        if (line.empty()) {
            continue;
        }
        const std::string where = "Line " + std::to_string(number) + ": ";
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            return where + "write BLOCK=SOURCE, for example 5C=rtlsdr.";
        }
        const std::string key = Trim(std::string_view(line).substr(0, eq));
        const std::string source = Trim(std::string_view(line).substr(eq + 1));
        const bool frequency =
            !key.empty() && key.size() <= 9 &&
            std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); });
        if (key != "*" && !frequency && !BlockFrequency(key)) {
            return where + "\"" + key + "\" is not a block (such as 5C), a frequency in kHz or *.";
        }
        // The folder only matters for relative paths, which any folder accepts.
        if (source.empty() || !ParseSource(source, "/")) {
            return where + "the source must be a file, iq:FILE, rtlsdr, rtlsdr:STICK, "
                           "rtltcp:HOST:PORT or command:COMMAND.";
        }
    }
    return {};
}

} // namespace preferences

std::string NameSchemePreview(std::string_view scheme) {
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 4;
    time.tm_mday = 17;
    time.tm_hour = 20;
    time.tm_min = 15;
    time.tm_sec = 30;
    return ExpandNameScheme(scheme, time, "Radio Example", "", "Artist - Title") + ".mp3";
}

TPreferences::TPreferences(TIniFile& ini, std::filesystem::path tunerFile)
    : FIni(ini), FTunerFile(std::move(tunerFile)) {
    AddGeneralFields();
    AddRecordingFields();
    AddMapFields();
    AddServiceFields();
    AddDabFields();
    for (const TPreferenceField& field : FFields) {
        FDraft[field.Name] = Stored(field);
    }
}

TPreferenceField& TPreferences::Add(TPreferenceField field) {
    FFields.push_back(std::move(field));
    return FFields.back();
}

void TPreferences::AddGeneralFields() {
    using K = TPreferenceKind;
    TPreferenceField& language =
        Add(MakeField("Language", "Language", K::pkChoice, kSettingLanguage));
    language.Area = "General";
    language.Choices = {{"", "System language"}, {"us", "English"},  {"de", "Deutsch"},
                        {"es", "Espa\u00F1ol"},  {"it", "Italiano"}, {"sv", "Svenska"},
                        {"zh", "\u4E2D\u6587"}};
    language.Note = kNextStart;
    TPreferenceField& last = Add(MakeField("PlayLastStation", "Play the last station at start",
                                           K::pkFlag, kSettingPlayLastStation));
    last.Area = "General";
    last.Note = "Off, the last station is shown at start but stays silent.";
    Add(MakeField("CloseToTray", "Close to tray", K::pkFlag, kSettingCloseToTray)).Area = "General";
    Add(MakeField("TitleNotifications", "Notify on new titles", K::pkFlag,
                  kSettingTitleNotifications))
        .Area = "General";

    // The devices are the engine's: the window fills the choices.
    TPreferenceField& device =
        Add(MakeField("Devices", "Output device", K::pkChoice, kSettingDevices));
    device.Area = "Sound";
    device.Choices = {{"-1", "Automatic"}};
    Add(MakeField("EqualizerEnabled", "Use the equalizer", K::pkFlag, kSettingEqualizerEnabled))
        .Area = "Sound";
}

void TPreferences::AddRecordingFields() {
    using K = TPreferenceKind;
    TPreferenceField& folder =
        Add(MakeField("RecordingDir", "Recording folder", K::pkFolder, kSettingRecordingDir));
    folder.Area = "Recording";
    folder.Note = "Empty: the music folder.";
    folder.Check = preferences::CheckWritableFolder;
    TPreferenceField& scheme =
        Add(MakeField("NameScheme", "File name scheme", K::pkText, kSettingNameScheme));
    scheme.Area = "Recording";
    scheme.Note = "Placeholders: %year %date %time %station %event %title %name";
    scheme.Check = preferences::CheckNameScheme;
    scheme.Preview = [](std::string_view value) { return NameSchemePreview(value); };
    Add(MakeField("AutoSplit", "Split by title", K::pkFlag, kSettingAutoSplit)).Area = "Recording";
    for (const auto& [name, caption, setting] :
         {std::tuple{"PreRoll", "Seconds before a title (pre-roll)", &kSettingPreRoll},
          std::tuple{"PostRoll", "Seconds after a title (post-roll)", &kSettingPostRoll}}) {
        TPreferenceField& roll = Add(MakeField(name, caption, K::pkNumber, *setting));
        roll.Area = "Recording";
        roll.Min = 0;
        roll.Max = 600;
    }
}

void TPreferences::AddMapFields() {
    using K = TPreferenceKind;
    constexpr std::string_view kMapNote =
        "Used when the map window opens first (an open map: from the next start).";
    for (const auto& [name, caption, setting] :
         {std::tuple{"TileTemplate", "Tile address", &kSettingTileTemplate},
          std::tuple{"GMapsTileTemplate", "Tile address of the other map service",
                     &kSettingGMapsTileTemplate}}) {
        TPreferenceField& tiles = Add(MakeField(name, caption, K::pkText, *setting));
        tiles.Area = "Map";
        tiles.Check = preferences::CheckTileTemplate;
        tiles.Note = kMapNote;
    }
    TPreferenceField& cache =
        Add(MakeField("TileCacheMB", "Tile cache size (MB)", K::pkNumber, kSettingTileCacheMB));
    cache.Area = "Map";
    cache.Min = 0;
    cache.Max = 100000;
    cache.Note = kMapNote;
    TPreferenceField& location = Add(MakeField("MapUseLocation", "Start the map at my location",
                                               K::pkFlag, kSettingMapUseLocation));
    location.Area = "Map";
    location.Note = kMapNote;
}

void TPreferences::AddServiceFields() {
    using K = TPreferenceKind;
    struct TService {
        const char* Name;
        const char* Caption;
        const TSetting<std::string_view>* Setting;
        std::string (*Check)(std::string_view);
        std::string_view Note;
    };
    const TService services[] = {
        {"ServerHost", "Station database server", &kSettingServerHost, preferences::CheckHost, {}},
        {"PlaceSearchHost", "Place search server", &kSettingPlaceSearchHost, preferences::CheckHost,
         "Used when the map window opens first."},
        {"PlaceSearchFallbackHost", "Second place search server", &kSettingPlaceSearchFallbackHost,
         preferences::CheckHost, "Used when the map window opens first."},
        {"LastFmApiKey", "last.fm API key", &kSettingLastFmApiKey, preferences::CheckToken,
         kNextStart},
        {"LastFmHost", "last.fm server", &kSettingLastFmHost, preferences::CheckHost, kNextStart},
        {"ItunesHost", "Music store server", &kSettingItunesHost, preferences::CheckHost,
         kNextStart},
        {"ItunesAffiliateToken", "Music store affiliate token", &kSettingItunesAffiliateToken,
         preferences::CheckToken, kNextStart},
        {"ShoutcastHost", "Shoutcast directory server", &kSettingShoutcastHost,
         preferences::CheckHost, kNextStart},
        {"SupportAddress",
         "Recipient of station proposals",
         &kSettingSupportAddress,
         preferences::CheckMailAddress,
         {}},
        {"HomePage", "Home page", &kSettingHomePage, preferences::CheckWebAddress, {}},
    };
    for (const TService& service : services) {
        TPreferenceField& field =
            Add(MakeField(service.Name, service.Caption, K::pkText, *service.Setting));
        field.Area = "Services";
        field.Check = service.Check;
        field.Note = std::string(service.Note);
    }

    // The community station directory: what it is sent, and the switches that stop it.
    TPreferenceField& online =
        Add(MakeField("OnlineDirectory", "Use the community station directory", K::pkFlag,
                      kSettingOnlineDirectory));
    online.Area = "Services";
    online.Note = "Sends the directory your search text, the id of a station you play and its "
                  "update checks; its servers see your address. Off: nothing is sent to it.";
    TPreferenceField& clicks = Add(MakeField("ReportClicks", "Tell the directory what plays",
                                             K::pkFlag, kSettingReportClicks));
    clicks.Area = "Services";
    clicks.Note = "One report per play of a station from the directory; it ranks stations.";
    TPreferenceField& servers = Add(
        MakeField("DirectoryServers", "Directory servers", K::pkText, kSettingDirectoryServers));
    servers.Area = "Services";
    servers.Note = "Comma-separated addresses of a mirror. Empty: found in DNS.";
    servers.Check = preferences::CheckDirectoryServers;
}

void TPreferences::AddDabFields() {
    if (FTunerFile.empty()) {
        return;
    }
    TPreferenceField field;
    field.Name = "DabSources";
    field.Area = "DAB";
    field.Caption = "Receiver sources (BLOCK=SOURCE, one a line)";
    field.Kind = TPreferenceKind::pkLines;
    field.Note = "For example 5C=rtlsdr, 11D=rtltcp:192.168.1.20:1234, 12C=iq:/data/12c.u8 or "
                 "*=rtlsdr. Empty: every block from the first stick. Used when the receiver "
                 "opens next (the next start).";
    field.Check = preferences::CheckDabSources;
    Add(std::move(field));
}

std::vector<std::string> TPreferences::Areas() const {
    std::vector<std::string> areas;
    for (const TPreferenceField& field : FFields) {
        if (std::find(areas.begin(), areas.end(), field.Area) == areas.end()) {
            areas.push_back(field.Area);
        }
    }
    return areas;
}

const TPreferenceField* TPreferences::Field(std::string_view name) const {
    const auto found = std::find_if(FFields.begin(), FFields.end(),
                                    [&](const TPreferenceField& f) { return f.Name == name; });
    return found == FFields.end() ? nullptr : &*found;
}

std::string TPreferences::Value(std::string_view name) const {
    const auto found = FDraft.find(name);
    return found == FDraft.end() ? std::string() : found->second;
}

void TPreferences::SetValue(std::string_view name, std::string value) {
    if (const auto found = FDraft.find(name); found != FDraft.end()) {
        found->second = std::move(value);
    }
}

void TPreferences::SetChoices(std::string_view name, std::vector<TPreferenceChoice> choices) {
    const auto found = std::find_if(FFields.begin(), FFields.end(),
                                    [&](const TPreferenceField& f) { return f.Name == name; });
    if (found != FFields.end()) {
        found->Choices = std::move(choices);
    }
}

std::string TPreferences::Error(std::string_view name) const {
    const TPreferenceField* field = Field(name);
    if (field == nullptr) {
        return {};
    }
    const std::string value = Value(name);
    // Only what the user changed is checked: a value the file holds already (a device that is
    // unplugged now, a hand-edited key) never keeps the other changes from being saved.
    if (value == Stored(*field)) {
        return {};
    }
    switch (field->Kind) {
    case TPreferenceKind::pkNumber: {
        const std::optional<std::int32_t> number = ParseNumber(value);
        if (!number || *number < field->Min || *number > field->Max) {
            return "Give a whole number from " + std::to_string(field->Min) + " to " +
                   std::to_string(field->Max) + ".";
        }
        break;
    }
    case TPreferenceKind::pkFlag:
        if (value != "0" && value != "1") {
            return "Turn this on or off.";
        }
        break;
    case TPreferenceKind::pkChoice:
        if (std::none_of(field->Choices.begin(), field->Choices.end(),
                         [&](const TPreferenceChoice& c) { return c.Value == value; })) {
            return "Choose one of the entries.";
        }
        break;
    default:
        break;
    }
    return field->Check ? field->Check(value) : std::string();
}

std::string TPreferences::Stored(const TPreferenceField& field) const {
    if (field.Section.empty()) {
        return field.Name == "DabSources" ? StoredDabSources() : std::string();
    }
    switch (field.Kind) {
    case TPreferenceKind::pkFlag:
        return FIni.ReadBool(field.Section, field.Key, field.Default == "1") ? "1" : "0";
    case TPreferenceKind::pkNumber:
        return std::to_string(
            FIni.ReadInteger(field.Section, field.Key, ParseNumber(field.Default).value_or(0)));
    default:
        return FIni.ReadString(field.Section, field.Key, field.Default);
    }
}

std::string TPreferences::StoredDabSources() const {
    std::error_code error;
    if (FTunerFile.empty() || !std::filesystem::exists(FTunerFile, error)) {
        return {};
    }
    const TIniFile tuner(FTunerFile);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& key : tuner.ReadSection(kSectionSources)) {
        entries.emplace_back(key, tuner.ReadString(kSectionSources, key, ""));
    }
    return JoinEntries(entries);
}

bool TPreferences::SaveDabSources(std::string_view lines, std::string& error) const {
    std::error_code ignored;
    std::filesystem::create_directories(FTunerFile.parent_path(), ignored);
    TIniFile tuner(FTunerFile);
    {
        TIniUpdate update(tuner);
        tuner.EraseSection(kSectionSources);
        for (const auto& [key, value] : SourceEntries(lines)) {
            tuner.WriteString(kSectionSources, key, value);
        }
    }
    if (!tuner.UpdateFile()) {
        error = "The receiver settings could not be saved to " + FTunerFile.string() + ".";
        return false;
    }
    return true;
}

TPreferencesApply TPreferences::Apply() {
    TPreferencesApply result;
    for (const TPreferenceField& field : FFields) {
        if (std::string message = Error(field.Name); !message.empty()) {
            result.Errors.emplace(field.Name, std::move(message));
        }
    }
    if (!result.Errors.empty()) {
        return result;
    }
    // Values are kept trimmed: a blank copied along with a host or a path would break it.
    std::vector<const TPreferenceField*> changed;
    for (const TPreferenceField& field : FFields) {
        std::string& value = FDraft[field.Name];
        value = field.Kind == TPreferenceKind::pkLines ? JoinEntries(SourceEntries(value))
                                                       : Trim(value);
        if (value != Stored(field)) {
            changed.push_back(&field);
        }
    }
    const auto sources =
        std::find_if(changed.begin(), changed.end(),
                     [](const TPreferenceField* f) { return f->Name == "DabSources"; });
    const std::string oldSources = StoredDabSources();
    if (sources != changed.end() && !SaveDabSources(FDraft["DabSources"], result.SaveError)) {
        return result;
    }

    struct TOld {
        const TPreferenceField* Field;
        bool Existed;
        std::string Text;
    };
    std::vector<TOld> old;
    {
        TIniUpdate update(FIni);
        for (const TPreferenceField* field : changed) {
            if (field->Section.empty()) {
                continue;
            }
            old.push_back({field, FIni.ValueExists(field->Section, field->Key),
                           FIni.ReadString(field->Section, field->Key, "")});
            const std::string& value = FDraft[field->Name];
            if (field->Kind == TPreferenceKind::pkNumber) {
                FIni.WriteInteger(field->Section, field->Key, ParseNumber(value).value_or(0));
            } else if (field->Kind == TPreferenceKind::pkFlag) {
                FIni.WriteBool(field->Section, field->Key, value == "1");
            } else {
                FIni.WriteString(field->Section, field->Key, value);
            }
        }
    }
    if (!FIni.UpdateFile()) {
        // Back to what the file on disk still holds, so no later save writes half of it.
        {
            TIniUpdate update(FIni);
            for (const TOld& entry : old) {
                if (entry.Existed) {
                    FIni.WriteString(entry.Field->Section, entry.Field->Key, entry.Text);
                } else {
                    FIni.DeleteKey(entry.Field->Section, entry.Field->Key);
                }
            }
        }
        (void)FIni.UpdateFile();
        std::string ignored;
        if (sources != changed.end()) {
            (void)SaveDabSources(oldSources, ignored);
        }
        result.SaveError = "The settings could not be saved to " + FIni.FileName().string() + ".";
        return result;
    }
    result.Saved = true;
    for (const TPreferenceField* field : changed) {
        result.Changed.push_back(field->Name);
    }
    return result;
}
