#include "core/UTypes.h"

namespace {

// A '|' inside a field would end it early. In names and texts it is written "%7C" and a '%' as
// "%25", and read back exactly; every other '%' is read as itself, so records written before
// (a "100% Hits", a U+00A6 that once stood for '|') read as they always did. In an address the
// bar is written in its percent form only, which means the same to every server.
std::string FieldText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c == '|') {
            result += "%7C";
        } else if (c == '%') {
            result += "%25";
        } else {
            result += c;
        }
    }
    return result;
}

std::string ReadFieldText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i, 3);
        if (rest == "%7C" || rest == "%7c") {
            result += '|';
            i += 2;
        } else if (rest == "%25") {
            result += '%';
            i += 2;
        } else {
            result += text[i];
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
    result.Name = ReadFieldText(result.Name);
    result.Description = ReadFieldText(result.Description);
    return result;
}
