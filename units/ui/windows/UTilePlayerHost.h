#pragma once

#include <memory>

#include "ui/windows/UTilePlayer.h"

class TfrmMain;

// The tile window's view of the main window: every request runs the main window's own action or
// command, so the tile window behaves exactly like the menus and the toolbar. form outlives the
// result. UI thread.
[[nodiscard]] std::unique_ptr<ITilePlayerHost> MakeMainFormTileHost(TfrmMain& form);

// Hands the main window's current view to the tile window (what the main window's view refresh
// passes on: station, title, artist, picture, play state, favourite).
void UpdateTileView(TfrmTilePlayer& tiles, TfrmMain& form);
