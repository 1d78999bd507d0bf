// The main window's ways to open and keep stations besides the lists: Open Address and Open
// File, drops onto every layout, naming a favourite, importing and exporting favourites and
// history, and the station details window. Every one runs as a command of the one command list.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>

#include "core/UUrl.h"
#include "player/UAddressInput.h"
#include "player/UFavorites.h"
#include "player/UFavoritesTransfer.h"
#include "ui/windows/UMainForm.h"
#include "ui/windows/UMainWindowWidgets.h"
#include "ui/windows/UOpenControls.h"

namespace {

// Shared by Open File and Import Favourites so both accept the same playlist extensions; export
// offers its own narrower pair of formats.
const QString kPlaylistFilter = "Playlists (*.m3u *.m3u8 *.pls *.xspf *.asx *.wax)";

// Callers connect to fileSelected and then call open(), which shows the dialog window-modal and
// returns at once instead of blocking as exec() would.
QFileDialog* NewFileDialog(QWidget* parent, const char* name, const QString& title) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setObjectName(name);
    // Qt's own dialog: the same on every desktop, and every control of it reachable by keyboard
    // and screen readers.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Every Ask, Import and Export call builds a fresh dialog, so without this flag each closed
    // one would stay alive as a child of its parent.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

// The same pattern for a one-line prompt: the title doubles as the accessible name, and text is
// the value the field starts with.
QInputDialog* NewTextDialog(QWidget* parent, const char* name, const QString& title,
                            const QString& label, const QString& text) {
    auto* dialog = new QInputDialog(parent);
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    dialog->setAccessibleName(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

} // namespace

// actOpenAddress, actOpenFile and actStationDetails are kept as members because InstallOpenTargets
// adds those same pointers to every layout window, so this must run first.
void TfrmMain::CreateOpenActions() {
    using C = TPlayerCommand;
    actOpenAddress =
        CommandAction("actOpenAddress", C::pcOpenAddress, QKeySequence(Qt::CTRL | Qt::Key_L));
    actOpenAddress->setText("Open Address...");
    actOpenFile = CommandAction("actOpenFile", C::pcOpenFile, QKeySequence(Qt::CTRL | Qt::Key_O));
    actOpenFile->setText("Open File...");
    // Places both open items, then a separator, above the recorder item; mnuRecorder must already
    // be an action of mnuFile for the insertion point to exist.
    mnuFile->insertActions(mnuRecorder, {actOpenAddress, actOpenFile});
    mnuFile->insertSeparator(mnuRecorder);

    actNameFavorite = CommandAction("actNameFavorite", C::pcNameFavorite);
    actNameFavorite->setText("Add to Favourites As...");
    QAction* import = CommandAction("actImportFavorites", C::pcImportFavorites);
    import->setText("Import Favourites...");
    QAction* exportFavorites = CommandAction("actExportFavorites", C::pcExportFavorites);
    exportFavorites->setText("Export Favourites...");
    QAction* exportHistory = CommandAction("actExportHistory", C::pcExportHistory);
    exportHistory->setText("Export History...");
    mnuFavorites->addAction(actNameFavorite);
    mnuFavorites->addSeparator();
    mnuFavorites->addActions({import, exportFavorites, exportHistory});
    // The lists load after the actions are made: what can be exported shows as the menu opens.
    connect(mnuFavorites, &QMenu::aboutToShow, this, &TfrmMain::UpdateActions);

    actStationDetails =
        CommandAction("actStationDetails", C::pcStationDetails, QKeySequence(Qt::CTRL | Qt::Key_I));
    actStationDetails->setText("Station Details...");
    QAction* copy = CommandAction("actCopyStreamAddress", C::pcCopyStreamAddress,
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    copy->setText("Copy Stream Address");
    mnuControls->addSeparator();
    mnuControls->addActions({actStationDetails, copy});
}

void TfrmMain::InstallOpenTargets() {
    const auto open = [this](const std::string& address) { OpenAddress(address); };
    // The central widget moves into the plain window of screen-reader mode, so that one takes
    // drops too.
    AcceptAddressDrops(*centralWidget(), open);
    for (ILayoutView* view : FLayoutViews) {
        AcceptAddressDrops(view->LayoutWindow(), open);
        view->LayoutWindow().addActions({actOpenAddress, actOpenFile, actStationDetails});
    }
}

// The clipboard text is cut to at most kMaxAddressBytes characters before ClipboardAddress sees
// it, so a huge clipboard is never handed over whole.
void TfrmMain::AskAddress() {
    const QString offered = Q(ClipboardAddress(QGuiApplication::clipboard()
                                                   ->text()
                                                   .left(static_cast<qsizetype>(kMaxAddressBytes))
                                                   .toStdString()));
    QInputDialog* dialog = NewTextDialog(&FrontWindow(), "dlgOpenAddress", "Open Address",
                                         "Address of a station, stream or playlist:", offered);
    connect(dialog, &QInputDialog::textValueSelected, this, [this](const QString& text) {
        // The text goes through AddressFromText again because it may have been edited; an empty
        // result means nothing playable, and the message quotes at most 200 characters so a pasted
        // page cannot fill the box.
        const std::string address = AddressFromText(text.toStdString());
        if (address.empty()) {
            Inform("\u201C" + text.left(200).toStdString() +
                   "\u201D is not an address that can be played.");
            return;
        }
        OpenAddress(address);
    });
    dialog->open();
}

void TfrmMain::AskFile() {
    QFileDialog* dialog = NewFileDialog(&FrontWindow(), "dlgOpenFile", "Open File");
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(
        {"Audio files and playlists (*.mp3 *.aac *.m4a *.ogg *.oga *.opus *.flac *.wav *.wma "
         "*.mp2 *.m3u *.m3u8 *.pls *.xspf *.asx *.wax)",
         kPlaylistFilter, "All files (*)"});
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        // Made absolute first, so the address does not depend on the program's working directory.
        OpenAddress(QFileInfo(file).absoluteFilePath().toStdString());
    });
    dialog->open();
}

void TfrmMain::AskFavoriteName(const TFavorite& station) {
    QInputDialog* dialog = NewTextDialog(
        &FrontWindow(), "dlgFavoriteName", "Add to Favourites",
        "Name of the favourite:", Q(station.Name.empty() ? station.Url : station.Name));
    // station is captured by value, so the name still goes to the station the dialog was opened
    // for even if another one starts playing meanwhile; FavoritesChanged runs only when
    // SetFavoriteName reports a change.
    connect(dialog, &QInputDialog::textValueSelected, this, [this, station](const QString& name) {
        if (SetFavoriteName(FFavorites, station, name.toStdString())) {
            FavoritesChanged();
        }
    });
    dialog->open();
}

void TfrmMain::ImportFavorites() {
    QFileDialog* dialog = NewFileDialog(&FrontWindow(), "dlgImportFavorites", "Import Favourites");
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({kPlaylistFilter, "All files (*)"});
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        const auto result = ImportStationsFromFile(file.toStdString(), FFavorites);
        // A false result means the file could not be read; nothing was imported.
        if (!result) {
            Inform("The file " + file.toStdString() + " could not be read.");
            return;
        }
        // The lists are refreshed only when something was added, but the count message always
        // shows: 1 imported reads "1 station", 3 reads "3 stations".
        if (result->Imported > 0) {
            FavoritesChanged();
        }
        Inform("Imported " + std::to_string(result->Imported) + " station" +
               (result->Imported == 1 ? "" : "s") + " into the favourites; skipped " +
               std::to_string(result->Skipped) + " (already there, or not a station address).");
    });
    dialog->open();
}

void TfrmMain::ExportStations(bool history) {
    QFileDialog* dialog =
        NewFileDialog(&FrontWindow(), "dlgExportStations",
                      history ? QString("Export History") : QString("Export Favourites"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({"M3U playlist (*.m3u *.m3u8)", "PLS playlist (*.pls)"});
    dialog->setDefaultSuffix("m3u");
    // Keeps the added extension matching the chosen format: typing "stations" under the PLS filter
    // saves "stations.pls". The context is the dialog, so this connection goes away with it.
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        dialog->setDefaultSuffix(filter.contains("pls") ? "pls" : "m3u");
    });
    connect(dialog, &QFileDialog::fileSelected, this, [this, history](const QString& file) {
        // The list is read when a file is chosen, not when the dialog opened, so stations added
        // meanwhile are written too.
        const TFavoriteList& list = history ? FPlayer->History() : FFavorites;
        if (!ExportStationsToFile(file.toStdString(), list)) {
            Inform("The file " + file.toStdString() + " could not be written.");
        }
    });
    dialog->open();
}

void TfrmMain::ShowStationDetails() {
    // Created on first use and reused afterwards. Details come through a callback, so each Refresh
    // reads FPlayer->Details() anew, and a change of view refreshes it only while it is showing.
    if (frmStationDetails == nullptr) {
        frmStationDetails =
            new TfrmStationDetails([this] { return FPlayer->Details(); },
                                   [this](const std::string& text) { CopyText(text); }, this);
        // A separate top-level window, yet still a child of the main window and deleted with it.
        frmStationDetails->setWindowFlag(Qt::Window);
        connect(this, &TfrmMain::ViewChanged, frmStationDetails, [this] {
            if (frmStationDetails->isVisible()) {
                frmStationDetails->Refresh();
            }
        });
    }
    frmStationDetails->show();
    frmStationDetails->raise();
    frmStationDetails->activateWindow();
}

// The details window copies through this, by way of the callback passed to it above.
void TfrmMain::CopyText(const std::string& text) {
    QGuiApplication::clipboard()->setText(Q(text));
}
