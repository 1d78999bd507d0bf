#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Decimal separator of the user's number format, from LC_ALL, LC_NUMERIC or LANG (the first
// one set). '.' when none is set or that locale is not installed.
[[nodiscard]] char UserDecimalSeparator();
// The decimal separator of a named locale ("de_DE.UTF-8"); '.' when it is not installed.
[[nodiscard]] char DecimalSeparatorForLocale(const std::string& localeName);

// A Windows-style INI file: "[Section]" lines, then "Key=Value" lines. Section and key names
// match without regard to ASCII case; sections and keys keep their order; comment lines
// (";" or "#") are kept. Names and values are UTF-8; a line that is not valid UTF-8 is read
// as Windows-1252, and lines that are neither a section, a key nor a comment are dropped, so a
// damaged file still loads whatever can be read. A value that cannot be read as the asked type
// gives the default.
//
// Writes go straight to the file: each Write/Erase/Delete saves the whole file atomically
// (temporary file in the same folder, fsync, rename), so a crash or a full disk leaves either
// the old or the new file, never half of one. Writers of many keys at once (shutdown, lists)
// group them between BeginUpdate and EndUpdate (or a TIniUpdate scope) and pay one save. A save
// that fails keeps the changes in memory and marks them unsaved; the next save or UpdateFile
// tries again.
//
// Thread: meant for the UI thread; all members lock an internal mutex, so a stray call from
// another thread is safe but serialised.
class TIniFile {
public:
    // Loads fileName when it exists; a missing or unreadable file starts empty.
    // decimalSeparator: used when writing floats; floats are read with it, '.' or ','.
    explicit TIniFile(std::filesystem::path fileName,
                      char decimalSeparator = UserDecimalSeparator());
    // Saves unsaved changes; failures are ignored here.
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    [[nodiscard]] const std::filesystem::path& FileName() const { return FFileName; }

    [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                         std::string_view defaultValue) const;
    [[nodiscard]] std::int32_t ReadInteger(std::string_view section, std::string_view key,
                                           std::int32_t defaultValue) const;
    // Any integer other than 0 is true (as well as "true"); "0" and "false" are false.
    [[nodiscard]] bool ReadBool(std::string_view section, std::string_view key,
                                bool defaultValue) const;
    // Finite numbers only; NaN and infinities give the default.
    [[nodiscard]] double ReadFloat(std::string_view section, std::string_view key,
                                   double defaultValue) const;

    // Carriage returns, line feeds and NULs in a value are replaced with blanks: a value must
    // never be able to start a new line (and so a new key or section) in the file.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void WriteFloat(std::string_view section, std::string_view key, double value);

    // Key names of a section in file order; empty for a missing section.
    [[nodiscard]] std::vector<std::string> ReadSection(std::string_view section) const;
    [[nodiscard]] std::vector<std::string> ReadSections() const;
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);
    [[nodiscard]] bool SectionExists(std::string_view section) const;
    [[nodiscard]] bool ValueExists(std::string_view section, std::string_view key) const;

    // Defers saving until the matching EndUpdate; nests.
    void BeginUpdate();
    void EndUpdate();
    // Saves when there are unsaved changes. True when the file on disk holds every change.
    [[nodiscard]] bool UpdateFile();
    [[nodiscard]] bool Modified() const;

    // The file text as it would be saved.
    [[nodiscard]] std::string ToText() const;

private:
    struct TLine {
        std::string Key; // empty: a comment line kept as Value
        std::string Value;
    };
    struct TSection {
        std::string Name;
        std::vector<TLine> Lines;
        // Lower-cased key → index in Lines of its first line: lookups stay constant-time, so
        // reading a file with many keys is linear.
        std::unordered_map<std::string, std::size_t> Keys;
    };

    void Load();
    // Moves a settings file that cannot be read completely out of the way, so that it is never
    // overwritten with the part that was read.
    void KeepAside(std::string_view reason);
    // Rebuilds the lookup tables after lines or sections were removed.
    void ReindexSections();
    static void ReindexKeys(TSection& section);
    static void AddLine(TSection& section, TLine line);
    void Parse(std::string_view text);
    [[nodiscard]] std::string ToTextLocked() const;
    [[nodiscard]] const TSection* FindSection(std::string_view section) const;
    [[nodiscard]] TSection* FindSection(std::string_view section);
    [[nodiscard]] const std::string* FindValue(std::string_view section,
                                               std::string_view key) const;
    void Changed();
    [[nodiscard]] bool SaveLocked();

    std::filesystem::path FFileName;
    char FDecimalSeparator;
    mutable std::mutex FLock;
    std::vector<TSection> FSections;
    std::unordered_map<std::string, std::size_t> FSectionIndex; // lower-cased name → index
    int FUpdateCount = 0;
    bool FModified = false;
};

// Groups writes into one save: BeginUpdate on construction, EndUpdate on destruction.
class TIniUpdate {
public:
    explicit TIniUpdate(TIniFile& ini) : FIni(ini) { FIni.BeginUpdate(); }
    ~TIniUpdate() { FIni.EndUpdate(); }
    TIniUpdate(const TIniUpdate&) = delete;
    TIniUpdate& operator=(const TIniUpdate&) = delete;

private:
    TIniFile& FIni;
};
