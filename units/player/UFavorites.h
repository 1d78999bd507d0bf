#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/UIniFile.h"
#include "core/ULanguage.h"
#include "core/UTypes.h"

// Favourites and history: their storage in the settings file and the models of the two menus.
// Both lists hold stations in list order, oldest first. UI thread.
//
// Identity: a favourite is found by its Url alone (FavoriteIndex); check marks compare the whole
// text form, so a favourite with the current address but another name counts for the
// Add/Delete caption without being checked.

// Menu items carry Tag = list index + kFavoriteTagOffset.
inline constexpr int kFavoriteTagOffset = 100;

// Reads keys "0", "1", "2" ... of section and appends one entry per value, stopping at the first
// missing or empty value (so "0", "1", "3" loads two) or after maxCount entries. list is cleared
// first.
void LoadFavoriteList(const TIniFile& ini, std::string_view section, TFavoriteList& list,
                      std::size_t maxCount = std::numeric_limits<std::size_t>::max());
// Erases the section, then writes key i = entry i's text form; one save for the whole list.
void SaveFavoriteList(TIniFile& ini, std::string_view section, const TFavoriteList& list);

void LoadFavorites(const TIniFile& ini, TFavoriteList& favorites);
void SaveFavorites(TIniFile& ini, const TFavoriteList& favorites);
void LoadHistory(const TIniFile& ini, TFavoriteList& history);
void SaveHistory(TIniFile& ini, const TFavoriteList& history);

// Index of the first favourite whose Url equals url, or -1.
[[nodiscard]] int FavoriteIndex(const TFavoriteList& favorites, std::string_view url);

// The Add/Delete command: appends a copy of current when no favourite has its address,
// otherwise removes that favourite. Returns true when it was added. The caller then rebuilds the
// menus and refreshes the player view; the list is saved at shutdown.
bool ToggleFavorite(TFavoriteList& favorites, const TFavorite& current);

// Makes station a favourite under name (blanks around it removed): the favourite with its
// address is renamed, else a copy of station with that name is appended. False, and nothing
// changed, when the name is empty or longer than kMaxAddressBytes or station has no address.
bool SetFavoriteName(TFavoriteList& favorites, const TFavorite& station, std::string_view name);

// Keeps a station the user entered: appends it when no favourite has its address, so the
// Add/Delete toggle never removes one by accident. Returns true when it was added.
bool KeepFavorite(TFavoriteList& favorites, const TFavorite& station);

struct TFavoriteMenuItem {
    std::string Caption;
    int Tag = 0;
    bool Checked = false;
    bool operator==(const TFavoriteMenuItem&) const = default;
};

// One item per entry, newest first (the reverse of list order): caption = Name,
// Tag = index + kFavoriteTagOffset, checked when the entry's text form equals current's.
// For the favourites menu these go above its separator and Add/Delete item.
[[nodiscard]] std::vector<TFavoriteMenuItem> BuildFavoriteMenu(const TFavoriteList& list,
                                                               const TFavorite& current);

// A menu of stations lists at most this many (a longer one cannot be used, and a toolkit menu
// inserts in linear time, so 100,000 favourites would take seconds); the rest are counted.
inline constexpr std::size_t kMaxMenuStations = 500;

struct TStationMenu {
    std::vector<TFavoriteMenuItem> Items; // BuildFavoriteMenu's first maxItems
    std::size_t More = 0;                 // entries left out: shown as "… N more"
};
[[nodiscard]] TStationMenu BuildStationMenu(const TFavoriteList& list, const TFavorite& current,
                                            std::size_t maxItems = kMaxMenuStations);

// What a click on the menu item with this tag plays: the entries in the menu's order (newest
// first, so that Previous/Next step up and down the menu) and the clicked one's index, past the
// end when it is gone. Copied, as selecting may push the oldest history entry out.
struct TMenuSelection {
    std::vector<TFavorite> Stations;
    std::size_t Index = 0;
};
[[nodiscard]] TMenuSelection MenuSelection(const TFavoriteList& list, int tag);

// Index in list of the entry that stands for current: the one with its whole text form, else
// the first with its address; -1 when none (or nothing plays). Lists mark the playing station
// with it.
[[nodiscard]] int PlayingEntry(const TFavoriteList& list, const TFavorite& current);

// Whether a menu item with this tag is checked: its entry exists and has current's text form.
// Items without a valid index (separator, Add/Delete) are never checked.
[[nodiscard]] bool IsMenuItemChecked(const TFavoriteList& list, int tag, const TFavorite& current);

// The entry a menu item with this tag stands for; nullptr when the index is negative or past the
// end. A click on it selects the entry as a radio station with no sender and frequency 0.
[[nodiscard]] const TFavorite* MenuItemEntry(const TFavoriteList& list, int tag);

struct TAddDeleteItem {
    TLanguageKey Caption = lkAddToFavorite; // lkAddToFavorite or lkDeleteFromFavorite
    bool Enabled = false;
};
// Caption "Add To Favorite" while no favourite has current's address, else
// "Delete From Favorite"; enabled only while a channel is open.
[[nodiscard]] TAddDeleteItem AddDeleteItem(const TFavoriteList& favorites, const TFavorite& current,
                                           bool channelOpen);
