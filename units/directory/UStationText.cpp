#include "directory/UStationText.h"

#include <algorithm>

#include "core/UStrings.h"
#include "core/UUrl.h"

bool IsFMFrequency(std::int64_t hz) {
    return hz == 0 || (hz >= 86'000'000 && hz <= 108'000'000);
}

TItemType MediaType(std::string_view url, std::string_view contentType) {
    if (!contentType.empty()) {
        const std::string type = LowerText(contentType);
        if (type.find("video/") != std::string::npos) {
            return TItemType::itVideo;
        }
        if (type.find("audio/") != std::string::npos) {
            return TItemType::itRadio;
        }
        if (type.find("image/") != std::string::npos) {
            return TItemType::itPicture;
        }
        return TItemType::itRadio;
    }
    if (url.find("ustvnow") != std::string_view::npos) {
        return TItemType::itVideo;
    }
    std::string ext = LowerText(UrlExtension(url)) + "|";
    if (ext == "|") {
        return TItemType::itRadio;
    }
    if (const auto query = ext.find('?'); query != std::string::npos) {
        ext.resize(query);
    }
    constexpr std::string_view kVideoExtensions = ".mp4|.avi|.mkv|.m3u8|";
    constexpr std::string_view kPictureExtensions = ".png|.gif|.jpg|.jpeg|.psd|";
    if (kVideoExtensions.find(ext) != std::string_view::npos) {
        return TItemType::itVideo;
    }
    if (kPictureExtensions.find(ext) != std::string_view::npos) {
        return TItemType::itPicture;
    }
    return TItemType::itRadio;
}

bool ContainsText(std::string_view sub, std::string_view text, bool caseSensitive) {
    if (caseSensitive) {
        return text.find(sub) != std::string_view::npos;
    }
    return FoldCase(text).find(FoldCase(sub)) != std::string::npos;
}

void SplitStreamTitle(std::string_view text, std::string& artist, std::string& title, bool bare) {
    artist.clear();
    title.clear();
    std::string_view streamTitle = text;
    if (!bare) {
        streamTitle = IcyMetaValue(text, "StreamTitle");
    }

    constexpr std::string_view kSeparator = " - ";
    const auto separator = streamTitle.find(kSeparator);
    if (separator == std::string_view::npos) {
        return;
    }
    artist = TrimBlanks(streamTitle.substr(0, separator));
    std::string_view rest = streamTitle.substr(separator + kSeparator.size());

    constexpr std::string_view kTextKey = "text=";
    if (const auto textKey = rest.find(kTextKey); textKey != std::string_view::npos) {
        std::string_view quoted = rest.substr(textKey + kTextKey.size());
        const auto open = quoted.find('"');
        if (open == std::string_view::npos) {
            return;
        }
        quoted.remove_prefix(open + 1);
        const auto close = quoted.find('"');
        if (close != std::string_view::npos) {
            title = quoted.substr(0, close);
        }
        return;
    }
    title = rest;
}
