#pragma once

#include <initializer_list>
#include <utility>

#include <QPixmap>
#include <QWidget>

#include "core/UTypes.h"
#include "player/ULayoutSwitch.h"
#include "player/UPlayerCommands.h"

class TIniFile;

// The transport controls of a layout: enabled as their commands are (a null control is skipped).
inline void FollowCommands(std::initializer_list<std::pair<QWidget*, TPlayerCommand>> controls,
                           const TPlayerCommands& commands) {
    for (const auto& [control, command] : controls) {
        if (control != nullptr) {
            control->setEnabled(commands.State(command).Enabled);
        }
    }
}

// The pictures the main window holds for what plays; each layout draws the one it wants.
struct TLayoutPictures {
    // What the main window's player area shows: the artist picture while it is switched on,
    // the station's logo, or a picture generated from the station's name; null for none.
    const QPixmap& Shown;
    const QPixmap& Artist; // the song's artist picture; null while none arrived
    const QPixmap& Logo;   // the station's logo; null while it has none
};

// A window layout other than the main window (the mini player, the tile window). The main
// window keeps a list of them: it shows the one whose kind the layout switch chose and hides
// the others, hands each visible one what plays, and passes on the directory, the settings and
// the exit. A new layout is one more class of this kind, made with the others. UI thread.
class ILayoutView {
public:
    virtual ~ILayoutView() = default;
    [[nodiscard]] virtual TPlayerKind LayoutKind() const = 0;
    // The window shown, raised and hidden for this layout.
    [[nodiscard]] virtual QWidget& LayoutWindow() = 0;
    // What plays and its pictures, whenever what the main window shows changes while this
    // layout is visible.
    virtual void ShowNowPlaying(const TNowPlaying& now, const TLayoutPictures& pictures) = 0;
    // The commands' enabled state changed (or may have): the layout's buttons follow it, so
    // every layout greys out the same commands.
    virtual void CommandsChanged(const TPlayerCommands& commands) = 0;
    // A new station tree was published: a browser already made lists it from its root.
    virtual void TreeChanged() = 0;
    // The layout's own settings, read when start-up completes and written with the others.
    virtual void ReadLayoutSettings(const TIniFile& ini) = 0;
    virtual void WriteLayoutSettings(TIniFile& ini) const = 0;
    // The program's exit: stops what runs in the background before the workers are waited for.
    virtual void ShutdownLayout() {}
};
