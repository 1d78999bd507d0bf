#include "core/UTypes.h"

std::string TFavorite::ToString() const {
    return Name + "|" + Url + "|" + Description + "|" + ThumbNail;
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
