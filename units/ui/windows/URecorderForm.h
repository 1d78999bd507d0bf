#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QWidget>

#include "core/ULanguage.h"
#include "directory/UTreeSnapshots.h"
#include "player/UPlayerCommands.h"
#include "player/UStationList.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabBar;
class QTimer;
class QVBoxLayout;
class TDiagram;
class TAlarmPlayer;
class TNavigator;
class TSchedule;
class TSchedulePanel;
class TSimpleGrid;
class TRecording;
class TVCR;

// What the main window records, for the recorder's extra row.
struct TMainRecording {
    bool Recording = false;
    std::string Station;
    std::string Song; // artist " - " title
    std::uint64_t Size = 0;
};

// Where the recorder window finds stations besides the directory, and how it records one.
struct TRecorderSources {
    // The user's favourites and history, oldest first (as kept); listed newest first.
    std::function<std::vector<TFavorite>()> Favorites;
    std::function<std::vector<TFavorite>()> History;
    // Adds a station to the background recordings (TPlayerCommands::RecordInBackground);
    // unset, a network address is added to the recorder directly.
    std::function<TBackgroundRecord(const TFavorite&)> Record;
};

// The "Recorder" window: its own station browser over the published station tree on the left
// with tabs for the favourites and the history and a box for an address (a click or Record
// starts a background recording), the grid of recordings with an extra row for what plays,
// and a diagram of the bytes received per refresh. UI thread only.
class TfrmRecorder final : public QWidget, public IStationListView {
public:
    static constexpr int kRefreshMs = 2000;

    TfrmRecorder(TVCR& vcr, std::function<TMainRecording()> mainRecording,
                 std::function<void()> stopMainRecording, QWidget* parent = nullptr);
    ~TfrmRecorder() override;

    // Favourites, history and the way to record; the lists are read each time their tab shows.
    void SetSources(TRecorderSources sources);
    // Shows the scheduled recordings and the alarm below the recordings (once); changed is
    // called when the alarm's settings change, run gives its Snooze and Stop commands.
    void SetSchedule(TSchedule& schedule, TAlarmPlayer& alarm, std::function<void()> changed,
                     std::function<void(TPlayerCommand)> run);
    // null before SetSchedule.
    [[nodiscard]] TSchedulePanel* SchedulePanel() const { return FSchedulePanel; }
    // Lists the main window's published station tree from its root (at the first show when
    // hidden).
    void LoadDatabase(std::shared_ptr<const TTreeSnapshots> tree);
    // Lists this one tree.
    void LoadDatabase(TTreeSnapshot tree);
    void RebuildRecorder();
    // One refresh step (the timer's work; tests call it directly).
    void Refresh();
    // Deletes the recording in row (the extra row stops the main recording).
    void DeleteRow(int row);
    // Asks first ("msgDeleteRecording"), then deletes row on Yes: what Delete and a double
    // click do, so that no stray key press or click stops a recording.
    void AskDeleteRow(int row);

    [[nodiscard]] TSimpleGrid& Grid() { return *FGrid; }
    [[nodiscard]] TDiagram& Diagram() { return *FDiagram; }
    [[nodiscard]] QListWidget& Stations() { return *FList; }
    // The tabs over the list: directory, favourites, history.
    enum TSource : int { rsDirectory, rsFavorites, rsHistory };
    [[nodiscard]] QTabBar& SourceTabs() { return *FSourceTabs; }
    [[nodiscard]] QLineEdit& AddressBox() { return *FAddress; }
    // What the last request to record said (empty when a station was simply added).
    [[nodiscard]] QString Message() const;

    // IStationListView
    void ShowStationRows(const std::string& header, const std::vector<TStationRow>& rows) override;
    void NavigatorAdd(const std::string& caption) override;
    void NavigatorGoBack(int index) override;
    [[nodiscard]] int NavigatorCount() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void StreamSelected(const std::string& name, const std::string& description,
                        const std::string& url);
    void Record(const TFavorite& station);
    void RecordAddress();
    // Shows the list of the chosen tab.
    void ShowSource(int source);

    TVCR& FVCR;
    std::function<TMainRecording()> FMainRecording;
    std::function<void()> FStopMainRecording;
    TLanguageTable FTexts;
    std::unique_ptr<TStationBrowser> FBrowser;
    std::shared_ptr<const TTreeSnapshots> FPendingTree;
    TRecorderSources FSources;
    // The stations of the favourites or history tab as listed (the rows' UserRole).
    std::vector<TFavorite> FShownFavorites;
    TClickFilter FClicks;
    TNavigator* FNavigator = nullptr;
    QTabBar* FSourceTabs = nullptr;
    QListWidget* FList = nullptr;
    QLineEdit* FAddress = nullptr;
    QPushButton* FRecordAddress = nullptr;
    QLabel* FMessage = nullptr;
    TSimpleGrid* FGrid = nullptr;
    TDiagram* FDiagram = nullptr;
    QVBoxLayout* FRight = nullptr;
    TSchedulePanel* FSchedulePanel = nullptr;
    QTimer* FTimer = nullptr;
    // The diagram's running total of bytes recorded while the window refreshed, and what each
    // recording and what plays had written at the last refresh. Held weakly: a removed
    // recording's entry goes at the next refresh.
    using TRecordedBytes = std::map<std::weak_ptr<TRecording>, std::uint64_t,
                                    std::owner_less<std::weak_ptr<TRecording>>>;
    double FTotal = 0.0;
    TRecordedBytes FLastBytes;
    std::uint64_t FLastMainBytes = 0;
};
