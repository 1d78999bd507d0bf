#pragma once

#include <cstdint>
#include <string>

#include <QString>

// Measures and colours the main window's construction (UMainWindowWidgets.cpp) and its
// behaviour (UMainForm.cpp) share.

// Devices menu item tags: device number + 100; "Automatic" is 99 (device -1).
inline constexpr int kDeviceTagBase = 100;
inline constexpr std::uint32_t kActiveButtonColor = 0xFF565656;
inline constexpr std::uint32_t kIdleButtonColor = 0xFFB8B8B8;
inline constexpr int kMaxMinimumWidth = 700;
inline constexpr int kMaxMinimumHeight = 500;
inline constexpr int kSearchDelayMs = 250;
// The station list's width; narrower windows give it less, down to the minimum.
inline constexpr int kStationPanelWidth = 380;
inline constexpr int kStationPanelMinWidth = 240;
// What the player area keeps beside the station list.
inline constexpr int kPlayerAreaMinWidth = 320;
// The search box: a quarter of the window's width less 50, within these.
inline constexpr int kSearchMinWidth = 100;
inline constexpr int kSearchMaxWidth = 210;
// Widest caption of a station in the favourites and history menus, in pixels.
inline constexpr int kMenuCaptionWidth = 320;

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
