#pragma once

#include <cstdint>

#include "visuals/UColorHelper.h"

// The toolkit-free part of the player area's background: the tint taken from the station picture,
// the label colours that stay readable on it, and the composed picture. Pure functions; any
// thread. Colours are 0xAARRGGBB.

// The tint when no station picture is shown.
inline constexpr std::uint32_t kNoPictureColor = 0xFFBF0572;
// The overlay never gets darker than this grey's brightness.
inline constexpr std::uint32_t kOverlayDefaultColor = 0xFF7F7F7F;
// Label colours: light text on a dark background, dark text on a light one.
inline constexpr std::uint32_t kDarkModeLabelColor = 0xF0FFFFFF;
inline constexpr std::uint32_t kLightModeLabelColor = 0xF0000000;
inline constexpr std::uint32_t kRecordingIconColor = 0xFFFF0000;

struct TBackgroundColors {
    std::uint32_t FillColor = 0;
    // The fill is dark, so labels on it are drawn light.
    bool DarkMode = false;
};

// picture nullptr means no picture.
[[nodiscard]] TBackgroundColors BackgroundColors(const TPixelBuffer* picture);
// The colour of the station and title labels, the volume icons and the focus glow.
[[nodiscard]] constexpr std::uint32_t DarkModeLabelColor(bool darkMode) {
    return darkMode ? kDarkModeLabelColor : kLightModeLabelColor;
}
// The record icon is red while a recording runs, else it follows the labels.
[[nodiscard]] constexpr std::uint32_t RecordIconColor(bool darkMode, bool recording) {
    return recording ? kRecordingIconColor : DarkModeLabelColor(darkMode);
}

// width × height opaque pixels: fillColor, with clouds (when given and not empty) stretched over
// the whole area and blended by its own alpha. A non-positive size gives an empty buffer.
[[nodiscard]] TPixelBuffer ComposeBackground(std::uint32_t fillColor, const TPixelBuffer* clouds,
                                             std::int32_t width, std::int32_t height);
