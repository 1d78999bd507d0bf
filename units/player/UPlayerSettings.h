#pragma once

#include <cstdint>
#include <optional>

#include "core/USettings.h"
#include "player/UFavorites.h"

class TIniFile;

// What the main window keeps between runs, apart from the last station (written when it is
// chosen): volume, output device and window bounds, with favourites and history beside them.
struct TPlayerSettings {
    // Slider position 0..1.
    float Volume = 1.0F;
    // Output device; -1 lets the engine choose.
    std::int32_t Device = -1;
    // Window bounds in screen pixels as last saved, not yet fitted to a screen.
    TRect Bounds{};
    // The active window layout, restored at the next start.
    TPlayerKind PlayerKind = TPlayerKind::pkDefault;
    // The mini player's position (Left, Top; the size is never stored); unset when there is no
    // mini player. Only saved, never read here: the mini player reads its own at start-up.
    std::optional<TRect> MiniPlayer;
};

[[nodiscard]] TPlayerSettings ReadPlayerSettings(const TIniFile& ini);
// Writes everything in one save. The volume is kept to three decimals: the slider has a hundred
// steps, and the file stays readable. Leaves a failed save unsaved in memory (see TIniFile).
void SavePlayerSettings(TIniFile& ini, const TPlayerSettings& settings,
                        const TFavoriteList& favorites, const TFavoriteList& history);
