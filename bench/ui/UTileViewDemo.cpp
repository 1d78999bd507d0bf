// Shows the tile window over the built-in directory, for looking at it by hand or taking a
// screenshot: tunelark-tileview-demo [--folder NAME]... [--station NAME] [--open menu|search]
// [--type TEXT] [--shot FILE.png]
// Each --folder enters that folder from where the previous one left off; --shot saves the
// window after the directory has settled and ends the program.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include "UTileDemoHost.h"
#include "core/UUiThread.h"
#include "directory/UNetworkStreams.h"
#include "ui/controls/UMetroGrid.h"
#include "ui/desktop/UQtUiThread.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TQtUiThread ui;
    SetUiThread(&ui);
    QStringList folders;
    QString station;
    QString shot;
    QString open;
    QString typed;
    const QStringList arguments = QApplication::arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--folder") {
            folders << arguments[i + 1];
        } else if (arguments[i] == "--station") {
            station = arguments[i + 1];
        } else if (arguments[i] == "--open") {
            open = arguments[i + 1];
        } else if (arguments[i] == "--type") {
            typed = arguments[i + 1];
        } else if (arguments[i] == "--shot") {
            shot = arguments[i + 1];
        }
    }
    int result = 0;
    {
        TTileDemoHost host;
        host.FFavorites = {{"Radio Paradise", "Eclectic", "http://example.invalid/1", ""},
                           {"FIP", "Jazz, world", "http://example.invalid/2", ""},
                           {"Jazz Radio", "Jazz", "http://example.invalid/3", ""}};
        TfrmTilePlayer form(host);
        form.resize(1280, 800);
        form.show();
        form.SetVolume(0.7F);
        if (!station.isEmpty()) {
            TNowPlaying now;
            now.Station = station.toStdString();
            now.Title = "Song title";
            now.Song = "Song title";
            now.Artist = "Artist";
            now.Playstate = TPlaystate::psPlay;
            now.IsFavorite = true;
            form.UpdateView(now, StationPicturePixmap(station.toStdString(), 128));
        }
        // Enters the folders one after the other as each listing arrives.
        auto step = std::make_shared<std::function<void()>>();
        int tries = 0;
        *step = [&form, &folders, &shot, &tries, &open, &typed, step] {
            // A folder that does not show up within a few seconds is skipped.
            if (!folders.isEmpty() && ++tries > 10) {
                std::fprintf(stderr, "no folder %s\n", qPrintable(folders.first()));
                folders.removeFirst();
                tries = 0;
            }
            if (!folders.isEmpty()) {
                TMetroGrid& grid = form.StationGrid();
                for (int i = 0; i < grid.Count(); ++i) {
                    if (grid.Tile(i)->Title() == folders.first()) {
                        folders.removeFirst();
                        tries = 0;
                        form.Network()->Select(i);
                        break;
                    }
                }
                QTimer::singleShot(400, *step);
                return;
            }
            if (open == "menu") {
                open.clear();
                form.ToggleMenu();
                QTimer::singleShot(500, *step);
                return;
            }
            if (open == "search") {
                open.clear();
                form.ToggleSearch();
                if (auto* field = form.findChild<QLineEdit*>("edSearch")) {
                    field->setText(typed);
                    form.UpdateSuggestions();
                }
                QTimer::singleShot(300, *step);
                return;
            }
            if (!shot.isEmpty()) {
                if (!form.grab().save(shot)) {
                    std::fprintf(stderr, "cannot save %s\n", qPrintable(shot));
                }
                QApplication::exit(0);
            }
        };
        QTimer::singleShot(600, *step);
        result = QApplication::exec();
    }
    ui.SetTerminating();
    SetUiThread(nullptr);
    return result;
}
