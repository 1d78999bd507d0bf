/*
 * Parses a directory reply, a JSON array of station objects, as a stream of SAX events and hands
 * each finished station to a callback. TStationSax tracks nesting depth to tell the list (depth 1)
 * from a station (depth 2) and maps each key through FieldOf. It fills one TDirectoryStation,
 * which is reset when a station starts and handed over when it ends. Text replies are parsed
 * straight from memory. Files go through TFileChars, which reads 64 KiB at a time, wrapped in
 * TFileCharIterator for the parser. The handler's count, status and error become a TReplyResult
 * once parsing stops.
 */
#include "directory/UDirectoryReply.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>

#include <nlohmann/json.hpp>

namespace {

enum class TField : std::uint8_t {
    fNone,
    fUuid,
    fName,
    fUrl,
    fUrlResolved,
    fHomepage,
    fFavicon,
    fTags,
    fCountryCode,
    fState,
    fLanguage,
    fCodec,
    fChangeUuid,
    fChangeTime,
    fChangeTimeIso,
    fBitrate,
    fLastCheckOk,
    fLatitude,
    fLongitude,
};

TField FieldOf(std::string_view key) {
    struct TEntry {
        std::string_view Key;
        TField Field;
    };
    static constexpr TEntry kFields[] = {
        {"stationuuid", TField::fUuid},
        {"name", TField::fName},
        {"url", TField::fUrl},
        {"url_resolved", TField::fUrlResolved},
        {"homepage", TField::fHomepage},
        {"favicon", TField::fFavicon},
        {"tags", TField::fTags},
        {"countrycode", TField::fCountryCode},
        {"state", TField::fState},
        {"language", TField::fLanguage},
        {"codec", TField::fCodec},
        {"changeuuid", TField::fChangeUuid},
        {"lastchangetime", TField::fChangeTime},
        {"lastchangetime_iso8601", TField::fChangeTimeIso},
        {"bitrate", TField::fBitrate},
        {"lastcheckok", TField::fLastCheckOk},
        {"geo_lat", TField::fLatitude},
        {"geo_long", TField::fLongitude},
    };
    // Most keys of a station object are not read: rule them out by length and first letter.
    if (key.size() < 3 || key.size() > 22) {
        return TField::fNone;
    }
    // The bounds 3 and 22 are the lengths of "url" and "lastchangetime_iso8601", the shortest and
    // longest keys in the table, so they must follow any key added to it.
    for (const TEntry& entry : kFields) {
        if (entry.Key.size() == key.size() && entry.Key[0] == key[0] && entry.Key == key) {
            return entry.Field;
        }
    }
    return TField::fNone;
}

// SAX events to stations: the array is depth 1, a station object depth 2; values nested deeper
// belong to fields the program does not read.
class TStationSax {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    // The callback is held by reference, so it must outlive the handler. totalBytes lets
    // parse_error tell a reply cut off at its end from one broken in the middle.
    TStationSax(const TOnDirectoryStation& onStation, std::size_t totalBytes)
        : FOnStation(onStation), FTotalBytes(totalBytes) {}

    bool null() { return Scalar(); }
    bool boolean(bool value) {
        if (FDepth == 2 && FField == TField::fLastCheckOk) {
            FStation.LastCheckOk = value;
        }
        return Scalar();
    }
    bool number_integer(number_integer_t value) { return Number(static_cast<double>(value)); }
    bool number_unsigned(number_unsigned_t value) { return Number(static_cast<double>(value)); }
    bool number_float(number_float_t value, const string_t&) { return Number(value); }
    bool string(string_t& value) {
        if (FDepth == 2) {
            // Every station-level string is cut to kMaxDirectoryFieldBytes before it is stored, so
            // one huge field cannot grow a station beyond that.
            if (value.size() > kMaxDirectoryFieldBytes) {
                value.resize(kMaxDirectoryFieldBytes);
            }
            switch (FField) {
            case TField::fUuid:
                FStation.Uuid = std::move(value);
                break;
            case TField::fName:
                FStation.Name = std::move(value);
                break;
            case TField::fUrl:
                // "url" and "lastchangetime" go to side buffers. end_object then uses them only
                // when the preferred field stayed empty, whatever the order of the keys in the
                // object.
                FPlainUrl = std::move(value);
                break;
            case TField::fUrlResolved:
                FStation.Url = std::move(value);
                break;
            case TField::fHomepage:
                FStation.Homepage = std::move(value);
                break;
            case TField::fFavicon:
                FStation.Favicon = std::move(value);
                break;
            case TField::fTags:
                FStation.Tags = std::move(value);
                break;
            case TField::fCountryCode:
                FStation.CountryCode = std::move(value);
                break;
            case TField::fState:
                FStation.State = std::move(value);
                break;
            case TField::fLanguage:
                FStation.Language = std::move(value);
                break;
            case TField::fCodec:
                FStation.Codec = std::move(value);
                break;
            case TField::fChangeUuid:
                FStation.ChangeUuid = std::move(value);
                break;
            case TField::fChangeTime:
                FPlainChangeTime = std::move(value);
                break;
            case TField::fChangeTimeIso:
                FStation.ChangeTime = std::move(value);
                break;
            case TField::fLatitude:
            case TField::fLongitude:
            case TField::fBitrate:
            case TField::fLastCheckOk: {
                // Some mirrors send numbers as text.
                char* end = nullptr;
                // A text number counts only when strtod consumes the whole string: "128" becomes
                // Number(128), but "128k" is ignored.
                const double number = std::strtod(value.c_str(), &end);
                if (end != value.c_str() && *end == '\0') {
                    return Number(number);
                }
                break;
            }
            case TField::fNone:
                break;
            }
        }
        return Scalar();
    }
    bool binary(binary_t&) { return Scalar(); }

    // An object at depth 0 means the reply is a single object rather than a list. At depth 1 a new
    // station begins, so the previous station's values and side buffers are cleared.
    bool start_object(std::size_t) {
        if (FDepth == 0) {
            FStatus = TReplyStatus::rsNotAList;
            return false;
        }
        if (FDepth == 1) {
            FStation = TDirectoryStation{};
            FPlainUrl.clear();
            FPlainChangeTime.clear();
        }
        return Enter();
    }
    bool end_object() {
        // Returning to depth 1 means a station object has just closed. The fallbacks are applied,
        // the position is judged, and the station is counted and handed over.
        --FDepth;
        if (FDepth == 1) {
            if (FStation.Url.empty()) {
                FStation.Url = std::move(FPlainUrl);
            }
            if (FStation.ChangeTime.empty()) {
                FStation.ChangeTime = std::move(FPlainChangeTime);
            }
            // Both coordinates must have been seen in range within this station. The flags are
            // cleared here because start_object does not reset them.
            FStation.HasPosition = FHasLatitude && FHasLongitude;
            FHasLatitude = false;
            FHasLongitude = false;
            // The object that pushes the count past kMaxDirectoryStations is counted but never
            // handed over; Result corrects for this with std::min.
            if (++FCount > kMaxDirectoryStations) {
                FStatus = TReplyStatus::rsTooMany;
                return false;
            }
            if (!FOnStation(FStation)) {
                FStoppedByCaller = true;
                return false;
            }
        }
        return true;
    }
    // At depth 0 this is the list itself. Arrays deeper inside a station are entered, and their
    // values are ignored.
    bool start_array(std::size_t) {
        if (FDepth == 1) {
            // The list holds objects only.
            FStatus = TReplyStatus::rsMalformed;
            return false;
        }
        return Enter();
    }
    bool end_array() {
        --FDepth;
        return true;
    }
    // Keys are mapped only at station level. Keys of nested objects leave FField as it was, and
    // their values are skipped because the value handlers check for depth 2.
    bool key(string_t& value) {
        if (FDepth == 2) {
            FField = FieldOf(value);
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::json::exception& error) {
        // The position is compared with the size of the whole text. When ReadDirectoryReplyFile
        // cannot learn the file size it passes 0, so every parse error there is reported as
        // truncated.
        FError = error.what();
        // An error found only at the end of the text is a reply cut short.
        FStatus = position >= FTotalBytes ? TReplyStatus::rsTruncated : TReplyStatus::rsMalformed;
        return false;
    }

    [[nodiscard]] TReplyResult Result(bool parsed) const {
        TReplyResult result;
        // A station that stopped the reading was still handed to the callback, so FCount is exact
        // in that case, and Status keeps its default rsComplete. Otherwise the object that tripped
        // rsTooMany is left out: 200001 counted gives 200000.
        result.Stations = FStoppedByCaller ? FCount : std::min(FCount, kMaxDirectoryStations);
        if (FStoppedByCaller) {
            return result;
        }
        result.Status = parsed ? TReplyStatus::rsComplete : FStatus;
        // A lone scalar such as 42 is valid JSON, so even a successful parse is turned into
        // rsNotAList.
        if (parsed && FSawScalarTop) {
            result.Status = TReplyStatus::rsNotAList;
        }
        result.Error = FError;
        return result;
    }

private:
    // Each object or array entered counts toward kMaxDirectoryNesting, including the list itself
    // at depth 1.
    bool Enter() {
        if (++FDepth > kMaxDirectoryNesting) {
            FStatus = TReplyStatus::rsMalformed;
            FError = "nested too deeply";
            return false;
        }
        return true;
    }
    // A scalar at depth 1 is a list element that is not an object, hence malformed. Deeper scalars
    // belong to fields and pass.
    bool Scalar() {
        if (FDepth == 0) {
            FSawScalarTop = true;
        } else if (FDepth == 1) {
            FStatus = TReplyStatus::rsMalformed;
            return false;
        }
        return true;
    }
    bool Number(double value) {
        if (FDepth == 2 && std::isfinite(value)) {
            switch (FField) {
            case TField::fBitrate:
                // Bitrates outside 0 to 100000 are stored as 0: 128.0 gives 128 and 250000 gives
                // 0. The cast drops any fraction.
                FStation.Bitrate =
                    value > 0 && value < 100000 ? static_cast<std::int32_t>(value) : 0;
                break;
            case TField::fLastCheckOk:
                FStation.LastCheckOk = value != 0;
                break;
            case TField::fLatitude:
                // The value is kept even when out of range, but the flag then stays false and
                // HasPosition ends false, as for a latitude of 95.
                FStation.Latitude = value;
                FHasLatitude = value >= -90 && value <= 90;
                break;
            case TField::fLongitude:
                FStation.Longitude = value;
                FHasLongitude = value >= -180 && value <= 180;
                break;
            default:
                break;
            }
        }
        return Scalar();
    }

    const TOnDirectoryStation& FOnStation;
    std::size_t FTotalBytes;
    TDirectoryStation FStation;
    std::string FPlainUrl;
    std::string FPlainChangeTime;
    TField FField = TField::fNone;
    int FDepth = 0;
    std::size_t FCount = 0;
    bool FHasLatitude = false;
    bool FHasLongitude = false;
    bool FSawScalarTop = false;
    bool FStoppedByCaller = false;
    TReplyStatus FStatus = TReplyStatus::rsMalformed;
    std::string FError;
};

// An input iterator over a file read in large pieces: the parser takes one character at a time
// without a virtual call each.
class TFileChars {
public:
    // The first piece is read at once so that Current is valid before the first Next. A read of 0
    // bytes makes AtEnd true because FPos and FSize are then both 0.
    explicit TFileChars(std::FILE* file) : FFile(file) { Fill(); }

    [[nodiscard]] bool AtEnd() const { return FPos == FSize; }
    [[nodiscard]] char Current() const { return FBuffer[FPos]; }
    void Next() {
        if (++FPos == FSize) {
            Fill();
        }
    }
    [[nodiscard]] bool Failed() const { return FFailed; }

private:
    void Fill() {
        FSize = std::fread(FBuffer.data(), 1, FBuffer.size(), FFile);
        FPos = 0;
        // ferror is sticky and FFailed is or-ed in, so one failed read stays visible through
        // Failed after parsing ends.
        FFailed = FFailed || std::ferror(FFile) != 0;
    }

    std::FILE* FFile;
    std::array<char, 1 << 16> FBuffer{};
    std::size_t FPos = 0;
    std::size_t FSize = 0;
    bool FFailed = false;
};

class TFileCharIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    TFileCharIterator() = default;
    explicit TFileCharIterator(TFileChars* chars) : FChars(chars) {}

    char operator*() const { return FChars->Current(); }
    TFileCharIterator& operator++() {
        FChars->Next();
        return *this;
    }
    // Copies share the same TFileChars, so all copies advance together, as an input iterator
    // allows.
    TFileCharIterator operator++(int) {
        TFileCharIterator before = *this;
        FChars->Next();
        return before;
    }
    // Only comparisons with the end iterator happen.
    bool operator==(const TFileCharIterator& other) const { return AtEnd() == other.AtEnd(); }
    bool operator!=(const TFileCharIterator& other) const { return !(*this == other); }

private:
    // A default-constructed iterator has no reader and serves as the end. Any iterator whose
    // reader is exhausted compares equal to it.
    [[nodiscard]] bool AtEnd() const { return FChars == nullptr || FChars->AtEnd(); }

    TFileChars* FChars = nullptr;
};

} // namespace

std::string_view ReplyStatusText(TReplyStatus status) {
    switch (status) {
    case TReplyStatus::rsComplete:
        return "complete";
    case TReplyStatus::rsTruncated:
        return "truncated";
    case TReplyStatus::rsMalformed:
        return "malformed";
    case TReplyStatus::rsNotAList:
        return "not a station list";
    case TReplyStatus::rsTooMany:
        return "too many stations";
    case TReplyStatus::rsUnreadable:
        return "unreadable";
    }
    return "unknown";
}

TReplyResult ReadDirectoryReply(std::string_view text, const TOnDirectoryStation& onStation) {
    TStationSax sax(onStation, text.size());
    const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &sax);
    return sax.Result(parsed);
}

TReplyResult ReadDirectoryReplyFile(const std::filesystem::path& file,
                                    const TOnDirectoryStation& onStation) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> handle(std::fopen(file.c_str(), "rb"),
                                                                 &std::fclose);
    if (!handle) {
        return {TReplyStatus::rsUnreadable, 0, file.string() + ": cannot open the file"};
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // The reader lives on the heap so that its 64 KiB buffer does not take up stack space.
    auto chars = std::make_unique<TFileChars>(handle.get());
    TStationSax sax(onStation, error ? 0 : static_cast<std::size_t>(size));
    const bool parsed =
        nlohmann::json::sax_parse(TFileCharIterator(chars.get()), TFileCharIterator(), &sax);
    // A read error overrides whatever the parser concluded. It reports 0 stations even if some
    // were already handed to the callback.
    if (chars->Failed()) {
        return {TReplyStatus::rsUnreadable, 0, file.string() + ": read error"};
    }
    return sax.Result(parsed);
}
