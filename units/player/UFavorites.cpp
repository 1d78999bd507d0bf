/*
 * Loads and saves station lists as numbered keys of a settings section, edits the favourites by
 * address, and builds menu models whose tags map back to list entries. Items list entries newest
 * first with Tag = index + kFavoriteTagOffset; MenuItemEntry inverts that, and MenuSelection and
 * IsMenuItemChecked go through it, so a tag stays valid only while the list is unchanged between
 * building a menu and handling its click.
 */
#include "player/UFavorites.h"

#include <memory>

#include "core/USettingsKeys.h"
#include "core/UStrings.h"
#include "core/UUrl.h"

void LoadFavoriteList(const TIniFile& ini, std::string_view section, TFavoriteList& list,
                      std::size_t maxCount) {
    list.clear();
    for (int i = 0; list.size() < maxCount; ++i) {
        const std::string line = ini.ReadString(section, ListKey(i), "");
        if (line.empty()) {
            break;
        }
        list.push_back(std::make_unique<TFavorite>(TFavorite::FromString(line)));
    }
}

void SaveFavoriteList(TIniFile& ini, std::string_view section, const TFavoriteList& list) {
    TIniUpdate batch(ini);
    // Erasing first matters: a shorter list would otherwise leave its old higher keys behind, and
    // the next load would read them back as entries.
    ini.EraseSection(section);
    int index = 0;
    for (const auto& entry : list) {
        ini.WriteString(section, ListKey(index++), entry->ToString());
    }
}

void LoadFavorites(const TIniFile& ini, TFavoriteList& favorites) {
    LoadFavoriteList(ini, kSectionFavorites, favorites);
}

void SaveFavorites(TIniFile& ini, const TFavoriteList& favorites) {
    SaveFavoriteList(ini, kSectionFavorites, favorites);
}

void LoadHistory(const TIniFile& ini, TFavoriteList& history) {
    LoadFavoriteList(ini, kSectionHistory, history);
}

void SaveHistory(TIniFile& ini, const TFavoriteList& history) {
    SaveFavoriteList(ini, kSectionHistory, history);
}

int FavoriteIndex(const TFavoriteList& favorites, std::string_view url) {
    for (std::size_t i = 0; i < favorites.size(); ++i) {
        if (favorites[i]->Url == url) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool ToggleFavorite(TFavoriteList& favorites, const TFavorite& current) {
    const int index = FavoriteIndex(favorites, current.Url);
    if (index < 0) {
        favorites.push_back(std::make_unique<TFavorite>(current));
        return true;
    }
    // Only the first favourite with that address is removed.
    favorites.erase(favorites.begin() + index);
    return false;
}

bool SetFavoriteName(TFavoriteList& favorites, const TFavorite& station, std::string_view name) {
    // Trimming only narrows the view into the caller's text; it is copied into Name below.
    name = TrimBlanks(name);
    if (name.empty() || name.size() > kMaxAddressBytes || station.Url.empty()) {
        return false;
    }
    if (const int index = FavoriteIndex(favorites, station.Url); index >= 0) {
        favorites[static_cast<std::size_t>(index)]->Name = std::string(name);
        return true;
    }
    TFavorite named = station;
    named.Name = std::string(name);
    favorites.push_back(std::make_unique<TFavorite>(std::move(named)));
    return true;
}

bool KeepFavorite(TFavoriteList& favorites, const TFavorite& station) {
    if (station.Url.empty() || FavoriteIndex(favorites, station.Url) >= 0) {
        return false;
    }
    favorites.push_back(std::make_unique<TFavorite>(station));
    return true;
}

std::vector<TFavoriteMenuItem> BuildFavoriteMenu(const TFavoriteList& list,
                                                 const TFavorite& current) {
    std::vector<TFavoriteMenuItem> items;
    items.reserve(list.size());
    const std::string currentText = current.ToString();
    // Counting down with i-- > 0 gives no items for an empty list and never wraps the unsigned
    // index; a list of three yields tags 102, 101, 100.
    for (std::size_t i = list.size(); i-- > 0;) {
        items.push_back({list[i]->Name, static_cast<int>(i) + kFavoriteTagOffset,
                         list[i]->ToString() == currentText});
    }
    return items;
}

TStationMenu BuildStationMenu(const TFavoriteList& list, const TFavorite& current,
                              std::size_t maxItems) {
    TStationMenu menu{BuildFavoriteMenu(list, current), 0};
    if (menu.Items.size() > maxItems) {
        menu.More = menu.Items.size() - maxItems;
        menu.Items.resize(maxItems);
    }
    return menu;
}

TMenuSelection MenuSelection(const TFavoriteList& list, int tag) {
    TMenuSelection selection;
    // Stays at the maximum, past any end, when no item carries tag.
    selection.Index = std::numeric_limits<std::size_t>::max();
    // Built with an empty current, as only the order and the tags are used. Example: three entries
    // and tag 101 give stations 2, 1, 0 and Index 1.
    for (const TFavoriteMenuItem& item : BuildFavoriteMenu(list, {})) {
        if (const TFavorite* found = MenuItemEntry(list, item.Tag)) {
            if (item.Tag == tag) {
                selection.Index = selection.Stations.size();
            }
            selection.Stations.push_back(*found);
        }
    }
    return selection;
}

const TFavorite* MenuItemEntry(const TFavoriteList& list, int tag) {
    // Widened before subtracting, so any int tag, however negative, is compared without overflow;
    // tag 99 gives −1 and nullptr.
    const long long index = static_cast<long long>(tag) - kFavoriteTagOffset;
    if (index < 0 || index >= static_cast<long long>(list.size())) {
        return nullptr;
    }
    return list[static_cast<std::size_t>(index)].get();
}

int PlayingEntry(const TFavoriteList& list, const TFavorite& current) {
    if (current.Url.empty()) {
        return -1;
    }
    const std::string currentText = current.ToString();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]->ToString() == currentText) {
            return static_cast<int>(i);
        }
    }
    // With no exact match, it falls back to the first entry with the same address, such as one
    // with the same address under another name.
    return FavoriteIndex(list, current.Url);
}

bool IsMenuItemChecked(const TFavoriteList& list, int tag, const TFavorite& current) {
    const TFavorite* entry = MenuItemEntry(list, tag);
    return entry != nullptr && entry->ToString() == current.ToString();
}

TAddDeleteItem AddDeleteItem(const TFavoriteList& favorites, const TFavorite& current,
                             bool channelOpen) {
    TAddDeleteItem item;
    // Found by address alone, so a renamed favourite still shows Delete.
    item.Caption =
        FavoriteIndex(favorites, current.Url) < 0 ? lkAddToFavorite : lkDeleteFromFavorite;
    item.Enabled = channelOpen;
    return item;
}
