#pragma once

#include <functional>
#include <string>

#include <QListWidget>
#include <QPixmap>
#include <QWidget>

#include "core/ULanguage.h"
#include "player/UPlayedSongs.h"

// The "Played Songs" window: the songs heard since start, grouped under station headers, each
// with the time it started and the artist picture. A double click looks the song up in the
// store. UI thread only.
class TfrmHistory : public QWidget {
    Q_OBJECT
public:
    // Item data roles of lvSongs.
    enum TRole : int {
        rlKind = Qt::UserRole,       // TPlayedSongKind as int
        rlDetail = Qt::UserRole + 1, // "hh:nn"
        rlUrl = Qt::UserRole + 2,    // the track lookup text
    };

    explicit TfrmHistory(QWidget* parent = nullptr);

    // Adds a song (album is the artist); nothing when the artist is the station name or the song
    // repeats the last one. thumbNail may be null: a placeholder is drawn.
    void Add(const std::string& station, const std::string& title, const std::string& album,
             const std::string& url, const QPixmap& thumbNail);

    // Runs on a double click with the song's lookup text (never empty). By default the song is
    // looked up in the store and its page opened in the browser.
    void SetOnLookup(std::function<void(const std::string&)> lookup) {
        FOnLookup = std::move(lookup);
    }

    [[nodiscard]] const TPlayedSongs& Songs() const { return FSongs; }
    [[nodiscard]] const std::string& LastStation() const { return FSongs.LastStation(); }

    QListWidget* lvSongs = nullptr;

private:
    void lvSongsItemClick(QListWidgetItem* item);
    void lvSongsItemDblClick(QListWidgetItem* item);

    TLanguageTable FLanguage;
    TPlayedSongs FSongs;
    // Row of the item last clicked; -1 for none.
    int FSelected = -1;
    std::function<void(const std::string&)> FOnLookup;
};
