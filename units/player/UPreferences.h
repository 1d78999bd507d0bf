#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class TIniFile;

// The settings a user changes in the preferences window: which keys, their values while the
// window is open (the draft), their checks and the one save on OK. The window shows every field
// and knows nothing of keys; the owner of a live copy of a value (the equalizer, the recorder,
// the tray) takes the new value from the names Apply reports. UI thread.

enum class TPreferenceKind : std::uint8_t {
    pkText,
    pkFlag,   // "1" or "0"
    pkNumber, // decimal, Min..Max
    pkChoice, // one of Choices' values
    pkFolder, // a path; the window offers a folder picker
    pkLines,  // one entry a line, "\n" between lines
};

struct TPreferenceChoice {
    std::string Value;
    std::string Caption;
};

struct TPreferenceField {
    // "TileTemplate": the field's name in the model; the window names its controls after it.
    std::string Name;
    // The window's tab.
    std::string Area;
    // The label ("Tile address"); also the control's accessible name.
    std::string Caption;
    TPreferenceKind Kind = TPreferenceKind::pkText;
    // The key in the settings file; empty Section for a field kept in a file of its own.
    std::string Section;
    std::string Key;
    std::string Default;
    std::int32_t Min = 0;
    std::int32_t Max = 0;
    std::vector<TPreferenceChoice> Choices;
    // When the value takes effect if not at once ("Used from the next start."); may be empty.
    std::string Note;
    // The user's message for a value that cannot be saved; empty when it can.
    std::function<std::string(std::string_view value)> Check;
    // What the value gives, shown live under the field (the recording file name of a scheme).
    std::function<std::string(std::string_view value)> Preview;
};

struct TPreferencesApply {
    // True when every value passed its check and both files hold the new values.
    bool Saved = false;
    // Fields whose value changed, in field order.
    std::vector<std::string> Changed;
    // Field name → message, for each field that failed its check.
    std::map<std::string, std::string> Errors;
    // A save that failed (disk full, folder not writable); nothing was kept then.
    std::string SaveError;
};

// The checks, shared with the tests. Each gives the user's message, empty when value is fine.
namespace preferences {
// An empty value is allowed (the built-in folder); else an existing folder this user can write.
[[nodiscard]] std::string CheckWritableFolder(std::string_view value);
// Empty (the map draws offline) or an http(s) address holding {z}, {x} and {y}.
[[nodiscard]] std::string CheckTileTemplate(std::string_view value);
// Empty (the service is off) or a host ServiceAddress accepts.
[[nodiscard]] std::string CheckHost(std::string_view value);
// No blanks or control characters (an API key, a token).
[[nodiscard]] std::string CheckToken(std::string_view value);
// Empty or "name@domain".
[[nodiscard]] std::string CheckMailAddress(std::string_view value);
// Empty or an http(s) address.
[[nodiscard]] std::string CheckWebAddress(std::string_view value);
// Not blank.
// Comma-separated web addresses, or nothing.
[[nodiscard]] std::string CheckDirectoryServers(std::string_view value);
[[nodiscard]] std::string CheckNameScheme(std::string_view value);
// "BLOCK=SOURCE" lines: BLOCK is "*", a block name of a band plan or a frequency in kHz; SOURCE
// one the tuner library can use. Blank lines are allowed; the message names the first bad line.
[[nodiscard]] std::string CheckDabSources(std::string_view value);
} // namespace preferences

// The file name a scheme gives for a sample song ("Radio Example", "Artist - Title") at a fixed
// time, with ".mp3".
[[nodiscard]] std::string NameSchemePreview(std::string_view scheme);

class TPreferences {
public:
    // ini: the program's settings (kept; it must outlive this object). tunerFile: the tuner
    // library's settings file, whose [Sources] the DAB tab edits; empty leaves that field out.
    TPreferences(TIniFile& ini, std::filesystem::path tunerFile);

    [[nodiscard]] const std::vector<TPreferenceField>& Fields() const { return FFields; }
    // The tabs, in the order of their first field.
    [[nodiscard]] std::vector<std::string> Areas() const;
    [[nodiscard]] const TPreferenceField* Field(std::string_view name) const;

    // The draft value; empty for an unknown name.
    [[nodiscard]] std::string Value(std::string_view name) const;
    // Changes the draft only; an unknown name is ignored.
    void SetValue(std::string_view name, std::string value);
    // The choices of a pkChoice field whose entries are only known at run time (the output
    // devices); the draft keeps its value.
    void SetChoices(std::string_view name, std::vector<TPreferenceChoice> choices);
    // The message for the field's draft value; empty when it can be saved.
    [[nodiscard]] std::string Error(std::string_view name) const;

    // Checks every draft value; when all pass, writes the changed ones in one save of each file
    // (the tuner file first). When a save fails both files keep their old values, in memory and
    // on disk. Nothing is written when any check fails.
    [[nodiscard]] TPreferencesApply Apply();

private:
    // One builder per tab, in tab order; fields keep the order they are added in.
    void AddGeneralFields();
    void AddRecordingFields();
    void AddMapFields();
    void AddServiceFields();
    void AddDabFields();
    TPreferenceField& Add(TPreferenceField field);

    // The value as stored now.
    [[nodiscard]] std::string Stored(const TPreferenceField& field) const;
    [[nodiscard]] std::string StoredDabSources() const;
    [[nodiscard]] bool SaveDabSources(std::string_view lines, std::string& error) const;

    TIniFile& FIni;
    std::filesystem::path FTunerFile;
    std::vector<TPreferenceField> FFields;
    std::map<std::string, std::string, std::less<>> FDraft;
};
