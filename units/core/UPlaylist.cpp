#include "core/UPlaylist.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>

#include "core/UStrings.h"
#include "core/UUrl.h"

namespace {

// Far enough into a text to pass an XML declaration and a comment or two before the root.
constexpr std::size_t kSniffBytes = 4096;

constexpr std::array<std::string_view, 5> kStreamSchemes = {"http", "https", "mms", "mmsh", "rtsp"};

bool IsSchemeStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSchemeChar(char c) {
    return IsSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The lower-cased scheme of "scheme:…" (before any "/", "?" or "#"); empty when text has none.
// A drive letter ("C:\…") reads as a one-letter scheme, which no caller accepts.
std::string SchemeOf(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !IsSchemeStart(text.front())) {
        return {};
    }
    const std::string_view scheme = text.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(), IsSchemeChar)) {
        return {};
    }
    return LowerText(scheme);
}

bool IsStreamScheme(std::string_view scheme) {
    return std::find(kStreamSchemes.begin(), kStreamSchemes.end(), scheme) != kStreamSchemes.end();
}

// "/music/a.mp3", "C:\music\a.mp3", "C:/music/a.mp3" and "\\server\share\a.mp3".
bool IsAbsoluteLocalPath(std::string_view text) {
    if (text.starts_with('/')) {
        return !text.starts_with("//");
    }
    if (text.starts_with("\\\\")) {
        return true;
    }
    return text.size() >= 3 && IsSchemeStart(text[0]) && text[1] == ':' &&
           (text[2] == '\\' || text[2] == '/');
}

// What an entry text becomes: an absolute stream address, a local entry when the caller keeps
// them, or a reference resolved against the base; nullopt for anything else.
std::optional<std::string> AcceptEntry(std::string_view text, const TPlaylistSource& source) {
    text = TrimBlanks(text);
    if (text.empty() || text.size() > kMaxPlaylistLine) {
        return std::nullopt;
    }
    const std::string scheme = SchemeOf(text);
    if (!scheme.empty() && scheme.size() > 1) {
        if (IsStreamScheme(scheme) && text.substr(scheme.size()).starts_with("://")) {
            return std::string(text);
        }
        if (scheme == "file" && source.LocalEntries) {
            return std::string(text);
        }
        return std::nullopt;
    }
    if (source.LocalEntries && IsAbsoluteLocalPath(text)) {
        return std::string(text);
    }
    // A drive path or backslashes never make a part of a web address.
    if (source.BaseUrl.empty() || !scheme.empty() || text.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    if (!IsStreamScheme(SchemeOf(source.BaseUrl))) {
        return std::nullopt;
    }
    std::string resolved = ResolveUrlReference(source.BaseUrl, text);
    if (resolved.empty()) {
        return std::nullopt;
    }
    return resolved;
}

bool IsHlsTagLine(std::string_view line) {
    return StartsWithNoCase(TrimBlanks(line), "#EXT-X-");
}

bool HasHlsTags(std::string_view text) {
    const TLines lines(text);
    return std::any_of(lines.begin(), lines.end(), IsHlsTagLine);
}

// The number of a PLS key ("File12" with prefix "file" → 12); nullopt when the rest of the key
// is not a plain decimal number.
std::optional<std::uint32_t> KeyIndex(std::string_view key, std::string_view prefix) {
    if (!StartsWithNoCase(key, prefix)) {
        return std::nullopt;
    }
    const std::string_view digits = key.substr(prefix.size());
    std::uint32_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return index;
}

bool HasPlsKeys(std::string_view text) {
    for (const std::string_view line : TLines(text)) {
        const std::string_view trimmed = TrimBlanks(line);
        const auto equals = trimmed.find('=');
        if (equals != std::string_view::npos &&
            KeyIndex(TrimBlanks(trimmed.substr(0, equals)), "file")) {
            return true;
        }
    }
    return false;
}

// Markup without its root element (an ASX fragment, say) is read by its name or type. A PLS or
// M3U name adds nothing: a text without markers is PLS when it has "FileN=" keys, else M3U.
TPlaylistFormat FormatFromHints(std::string_view name, std::string_view mime) {
    const std::string path = LowerText(name.substr(0, name.find_first_of("?#")));
    const std::string type = LowerText(mime);
    const auto has = [&](std::string_view part) { return type.find(part) != std::string::npos; };
    if (path.ends_with(".asx") || path.ends_with(".wax") || path.ends_with(".wvx") ||
        has("x-ms-asx") || has("x-ms-wax") || has("x-ms-wvx")) {
        return TPlaylistFormat::pfAsx;
    }
    if (path.ends_with(".xspf") || has("xspf")) {
        return TPlaylistFormat::pfXspf;
    }
    return TPlaylistFormat::pfNone;
}

class TEntries {
public:
    explicit TEntries(const TPlaylistSource& source) : FSource(source) {}
    [[nodiscard]] bool Full() const {
        return FList.size() >= kMaxPlaylistEntries || FBytes >= kMaxPlaylistEntryBytes;
    }
    // Adds text as an entry when it is one; false when it is not, or when the list is full.
    bool Add(std::string_view text, std::string_view title) {
        if (Full()) {
            return false;
        }
        auto url = AcceptEntry(text, FSource);
        if (!url) {
            return false;
        }
        // Relative entries grow by the base address, so the bytes are counted as resolved.
        const std::size_t bytes = url->size() + title.size();
        if (bytes > kMaxPlaylistEntryBytes - FBytes) {
            FBytes = kMaxPlaylistEntryBytes;
            return false;
        }
        FBytes += bytes;
        FList.push_back({std::move(*url), std::string(title)});
        return true;
    }
    // Gives title to the entries from index on that have none, while the byte bound allows.
    void TitleFrom(std::size_t index, std::string_view title) {
        for (std::size_t i = index; i < FList.size(); ++i) {
            if (FList[i].Title.empty() && title.size() <= kMaxPlaylistEntryBytes - FBytes) {
                FBytes += title.size();
                FList[i].Title = title;
            }
        }
    }
    [[nodiscard]] std::size_t Size() const { return FList.size(); }
    std::vector<TPlaylistEntry> Take() { return std::move(FList); }

private:
    const TPlaylistSource& FSource;
    std::vector<TPlaylistEntry> FList;
    std::size_t FBytes = 0; // addresses and titles listed
};

void ReadM3U(std::string_view text, TEntries& entries) {
    std::string title;
    for (const std::string_view raw : TLines(text)) {
        if (entries.Full()) {
            break;
        }
        if (raw.size() > kMaxPlaylistLine) {
            title.clear();
            continue;
        }
        const std::string_view line = TrimBlanks(raw);
        if (line.empty()) {
            continue;
        }
        if (line.front() == '#') {
            if (StartsWithNoCase(line, "#EXTINF:")) {
                title = ExtInfTitle(line);
            }
            continue;
        }
        entries.Add(line, title);
        title.clear();
    }
}

void ReadPls(std::string_view text, TEntries& entries) {
    struct TPlsEntry {
        std::optional<std::string_view> File;
        std::optional<std::string_view> Title;
    };
    // By number, so that the entries come in FileN order however the lines are arranged.
    std::map<std::uint32_t, TPlsEntry> numbered;
    for (const std::string_view raw : TLines(text)) {
        if (raw.size() > kMaxPlaylistLine) {
            continue;
        }
        const std::string_view line = TrimBlanks(raw);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = TrimBlanks(line.substr(0, equals));
        const std::string_view value = TrimBlanks(line.substr(equals + 1));
        const auto file = KeyIndex(key, "file");
        const auto title = file ? std::nullopt : KeyIndex(key, "title");
        if (!file && !title) {
            continue;
        }
        const std::uint32_t index = file ? *file : *title;
        auto found = numbered.find(index);
        if (found == numbered.end()) {
            if (numbered.size() >= kMaxPlaylistEntries) {
                continue;
            }
            found = numbered.emplace(index, TPlsEntry{}).first;
        }
        // The first line of a key wins, as in an INI reader.
        auto& slot = file ? found->second.File : found->second.Title;
        if (!slot) {
            slot = value;
        }
    }
    for (const auto& [index, entry] : numbered) {
        if (entry.File) {
            entries.Add(*entry.File, entry.Title.value_or(std::string_view()));
        }
    }
}

std::string DecodeXmlText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        const auto amp = text.find('&');
        result.append(text.substr(0, amp));
        if (amp == std::string_view::npos) {
            break;
        }
        text.remove_prefix(amp);
        const auto semi = text.find(';');
        // Entities are short; a lone "&" (common in hand-written ASX) stays as it is.
        if (semi == std::string_view::npos || semi > 10) {
            result += '&';
            text.remove_prefix(1);
            continue;
        }
        const std::string_view name = text.substr(1, semi - 1);
        std::optional<std::uint32_t> code;
        if (name == "amp") {
            code = '&';
        } else if (name == "lt") {
            code = '<';
        } else if (name == "gt") {
            code = '>';
        } else if (name == "quot") {
            code = '"';
        } else if (name == "apos") {
            code = '\'';
        } else if (name.starts_with('#') && name.size() > 1) {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t value = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
            if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
                value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                code = value;
            }
        }
        if (!code) {
            result += '&';
            text.remove_prefix(1);
            continue;
        }
        const std::uint32_t c = *code;
        if (c < 0x80) {
            result += static_cast<char>(c);
        } else if (c < 0x800) {
            result += static_cast<char>(0xC0 | (c >> 6));
            result += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            result += static_cast<char>(0xE0 | (c >> 12));
            result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (c >> 18));
            result += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (c & 0x3F));
        }
        text.remove_prefix(semi + 1);
    }
    return result;
}

struct TTag {
    std::string Name; // lower-cased
    std::string_view Attributes;
    bool Closing = false;
    std::string_view Text; // up to the next tag, or a CDATA section's content
};

// Calls tag(TTag) for each element tag of a markup text that need not be well-formed XML (ASX
// files are often written by hand): comments, declarations and processing instructions are
// skipped, and an unclosed tag ends the text.
template <typename TOnTag> void ScanTags(std::string_view text, TOnTag&& onTag) {
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            const auto end = text.find("-->", at + 4);
            if (end == std::string_view::npos) {
                return;
            }
            at = end + 3;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            const auto end = text.find("]]>", at + 9);
            if (end == std::string_view::npos) {
                return;
            }
            at = end + 3;
            continue;
        }
        const auto close = text.find('>', at);
        if (close == std::string_view::npos) {
            return;
        }
        std::string_view inner = text.substr(at + 1, close - at - 1);
        at = close + 1;
        if (inner.empty() || inner.front() == '?' || inner.front() == '!') {
            continue;
        }
        TTag tag;
        tag.Closing = inner.front() == '/';
        if (tag.Closing) {
            inner.remove_prefix(1);
        }
        const auto nameEnd = std::min(inner.find_first_of(" \t\r\n/"), inner.size());
        tag.Name = LowerText(inner.substr(0, nameEnd));
        tag.Attributes = inner.substr(nameEnd);
        const std::string_view after = text.substr(at);
        if (after.starts_with("<![CDATA[")) {
            const auto end = after.find("]]>");
            tag.Text = after.substr(9, end == std::string_view::npos ? 0 : end - 9);
        } else {
            tag.Text = after.substr(0, after.find('<'));
        }
        onTag(tag);
    }
}

// The value of attribute name (any case) in a tag's attribute text, quoted or not.
std::optional<std::string_view> AttributeValue(std::string_view attributes, std::string_view name) {
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < attributes.size() && IsBlank(attributes[i])) {
            ++i;
        }
    };
    while (i < attributes.size()) {
        skipBlanks();
        if (i < attributes.size() && attributes[i] == '/') {
            ++i;
            continue;
        }
        const std::size_t nameStart = i;
        while (i < attributes.size() && !IsBlank(attributes[i]) && attributes[i] != '=' &&
               attributes[i] != '/') {
            ++i;
        }
        const std::string_view attribute = attributes.substr(nameStart, i - nameStart);
        skipBlanks();
        if (i >= attributes.size() || attributes[i] != '=') {
            continue;
        }
        ++i;
        skipBlanks();
        std::string_view value;
        if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
            const char quote = attributes[i];
            const auto end = attributes.find(quote, i + 1);
            if (end == std::string_view::npos) {
                return std::nullopt; // unclosed: the value cannot be trusted
            }
            value = attributes.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            const std::size_t valueStart = i;
            while (i < attributes.size() && !IsBlank(attributes[i])) {
                ++i;
            }
            value = attributes.substr(valueStart, i - valueStart);
        }
        if (EqualsNoCase(attribute, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// ASX and WAX: <ref href> and <entryref href> only (a <banner href> or <moreinfo href> is no
// stream); an <entry>'s <title> goes to its refs.
void ReadAsx(std::string_view text, TEntries& entries) {
    std::optional<std::size_t> entryStart;
    std::string entryTitle;
    ScanTags(text, [&](const TTag& tag) {
        if (entries.Full()) {
            return;
        }
        if (tag.Name == "entry") {
            entryStart = tag.Closing ? std::nullopt : std::optional<std::size_t>(entries.Size());
            entryTitle.clear();
        } else if (tag.Name == "title" && !tag.Closing && entryStart) {
            entryTitle = DecodeXmlText(TrimBlanks(tag.Text));
            entries.TitleFrom(*entryStart, entryTitle);
        } else if ((tag.Name == "ref" || tag.Name == "entryref") && !tag.Closing) {
            if (const auto href = AttributeValue(tag.Attributes, "href")) {
                entries.Add(DecodeXmlText(*href), entryStart ? entryTitle : std::string());
            }
        }
    });
}

// XSPF: each <track>'s first <location>, with its <title>.
void ReadXspf(std::string_view text, TEntries& entries) {
    bool inTrack = false;
    std::optional<std::string> location;
    std::string title;
    ScanTags(text, [&](const TTag& tag) {
        if (tag.Name == "track") {
            if (tag.Closing && inTrack && location) {
                entries.Add(*location, title);
            }
            inTrack = !tag.Closing;
            location.reset();
            title.clear();
        } else if (inTrack && !tag.Closing && tag.Name == "location" && !location) {
            location = DecodeXmlText(TrimBlanks(tag.Text));
        } else if (inTrack && !tag.Closing && tag.Name == "title") {
            title = DecodeXmlText(TrimBlanks(tag.Text));
        }
    });
}

} // namespace

TPlaylistFormat SniffPlaylistFormat(std::string_view text) {
    text = WithoutBom(text);
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    if (StartsWithNoCase(text, "[playlist]")) {
        return TPlaylistFormat::pfPls;
    }
    if (text.starts_with('<')) {
        const std::string head = LowerText(text.substr(0, kSniffBytes));
        if (head.find("<asx") != std::string::npos) {
            return TPlaylistFormat::pfAsx;
        }
        if (head.find("<playlist") != std::string::npos) {
            return TPlaylistFormat::pfXspf;
        }
        return TPlaylistFormat::pfNone;
    }
    const std::string_view firstLine = TrimBlanks(*TLines(text).begin());
    // Lists written without their "#EXTM3U" header still start with an "#EXTINF" line.
    if (StartsWithNoCase(firstLine, "#EXTM3U") || StartsWithNoCase(firstLine, "#EXTINF:") ||
        IsHlsTagLine(firstLine)) {
        return HasHlsTags(text) ? TPlaylistFormat::pfHls : TPlaylistFormat::pfM3U;
    }
    if (!firstLine.empty() && firstLine.front() == '#' && HasHlsTags(text)) {
        return TPlaylistFormat::pfHls;
    }
    const std::string scheme = SchemeOf(firstLine);
    if (IsStreamScheme(scheme) && firstLine.substr(scheme.size()).starts_with("://")) {
        return TPlaylistFormat::pfM3U;
    }
    return TPlaylistFormat::pfNone;
}

std::vector<TPlaylistEntry> ReadPlaylist(std::string_view text, const TPlaylistSource& source) {
    text = WithoutBom(text.substr(0, kMaxPlaylistText));
    TPlaylistFormat format = SniffPlaylistFormat(text);
    if (format == TPlaylistFormat::pfNone && HasPlsKeys(text)) {
        format = TPlaylistFormat::pfPls;
    }
    if (format == TPlaylistFormat::pfNone) {
        format = FormatFromHints(source.Name, source.Mime);
    }
    if (format == TPlaylistFormat::pfNone) {
        format = TPlaylistFormat::pfM3U;
    }
    TEntries entries(source);
    switch (format) {
    case TPlaylistFormat::pfNone:
    case TPlaylistFormat::pfHls:
        break;
    case TPlaylistFormat::pfM3U:
        ReadM3U(text, entries);
        break;
    case TPlaylistFormat::pfPls:
        ReadPls(text, entries);
        break;
    case TPlaylistFormat::pfAsx:
        ReadAsx(text, entries);
        break;
    case TPlaylistFormat::pfXspf:
        ReadXspf(text, entries);
        break;
    }
    return entries.Take();
}

std::vector<std::string> ReadPlaylistUrls(std::string_view text, const TPlaylistSource& source) {
    std::vector<std::string> urls;
    for (TPlaylistEntry& entry : ReadPlaylist(text, source)) {
        urls.push_back(std::move(entry.Url));
    }
    return urls;
}

std::string ExtInfTitle(std::string_view line) {
    std::string_view rest = line;
    if (StartsWithNoCase(rest, "#EXTINF:")) {
        rest.remove_prefix(8);
    }
    bool quoted = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '"') {
            quoted = !quoted;
        } else if (rest[i] == ',' && !quoted) {
            return std::string(TrimBlanks(rest.substr(i + 1)));
        }
    }
    // An unclosed quote: the first comma is the best guess left.
    const auto comma = rest.find(',');
    return comma == std::string_view::npos ? std::string()
                                           : std::string(TrimBlanks(rest.substr(comma + 1)));
}
