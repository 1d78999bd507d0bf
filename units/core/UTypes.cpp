#include "core/UTypes.h"

namespace {

// A '|' inside a field would end it early: in names and texts it becomes a broken bar (U+00A6),
// in an address its percent form, which means the same to every server. Older records read the
// same way, so both forms load.
std::string FieldText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c == '|') {
            result += "\xC2\xA6";
        } else {
            result += c;
        }
    }
    return result;
}

std::string FieldAddress(std::string_view url) {
    std::string result;
    result.reserve(url.size());
    for (const char c : url) {
        if (c == '|') {
            result += "%7C";
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace

std::string TFavorite::ToString() const {
    // The thumbnail is last and read to the end of the record: a '|' in it stays as it is.
    return FieldText(Name) + "|" + FieldAddress(Url) + "|" + FieldText(Description) + "|" +
           ThumbNail;
}

TFavorite TFavorite::FromString(std::string_view text) {
    std::string* parts[] = {nullptr, nullptr, nullptr, nullptr};
    TFavorite result;
    parts[0] = &result.Name;
    parts[1] = &result.Url;
    parts[2] = &result.Description;
    parts[3] = &result.ThumbNail;
    std::size_t index = 0;
    while (index < 4) {
        const std::size_t bar = text.find('|');
        if (bar == std::string_view::npos || index == 3) {
            *parts[index] = std::string(text);
            break;
        }
        *parts[index] = std::string(text.substr(0, bar));
        text.remove_prefix(bar + 1);
        ++index;
    }
    return result;
}
