#pragma once

#include <memory>

#include "ui/windows/UTilePlayer.h"

class TfrmMain;

// The tile window's view of the main window: its commands run through the program's command list,
// so the tile window behaves exactly like the menus and the toolbar. form outlives the
// result. UI thread.
[[nodiscard]] std::unique_ptr<ITilePlayerHost> MakeMainFormTileHost(TfrmMain& form);
