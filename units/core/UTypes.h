#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Types shared across the player's subsystems.

enum class TItemType : std::uint8_t { itRadio, itVideo, itPicture, itDir };

// One entry of a directory level. For a folder, Url holds the folder node's id in decimal.
struct TNetworkItem {
    TItemType ItemType = TItemType::itRadio;
    std::int32_t Frequency = 0; // Hz
    std::string Caption;
    std::string Url;
    std::string BackupUrl;
    std::string ThumbNail;
    std::string Description;
};
using PNetworkItem = TNetworkItem*;

enum class TPlaystate : std::uint8_t { psPlay, psPause, psStop };
enum class TPlayerKind : std::uint8_t { pkDefault, pkMiniPlayer, pkTilePlayer };

// A station as kept in favourites, history and General/LastStation.
// Text form: Name|Url|Description|ThumbNail; missing parts read as empty. A '|' in the name or
// description is written as %7C (and '%' as %25), so the name comes back exactly; in the address
// as %7C. No field can spill into the next.
struct TFavorite {
    std::string Name;
    std::string Description;
    std::string Url;
    std::string ThumbNail;

    [[nodiscard]] std::string ToString() const;
    static TFavorite FromString(std::string_view text);
    bool operator==(const TFavorite&) const = default;
};
using PFavorite = TFavorite*;
using TFavoriteList = std::vector<std::unique_ptr<TFavorite>>;
