#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "core/ULanguage.h"
#include "directory/UTreeSnapshots.h"
#include "player/UStationList.h"

class QListWidget;
class QTimer;
class TDiagram;
class TNavigator;
class TSimpleGrid;
class TVCR;

// What the main window records, for the recorder's extra row.
struct TMainRecording {
    bool Recording = false;
    std::string Station;
    std::string Song; // artist " - " title
    std::uint64_t Size = 0;
};

// The "Recorder" window: its own station browser over the published station tree on the left
// (a click starts a background recording), the grid of recordings with an extra row for what plays,
// and a diagram of the bytes received per refresh. UI thread only.
class TfrmRecorder final : public QWidget, public IStationListView {
public:
    static constexpr int kRefreshMs = 2000;

    TfrmRecorder(TVCR& vcr, std::function<TMainRecording()> mainRecording,
                 std::function<void()> stopMainRecording, QWidget* parent = nullptr);
    ~TfrmRecorder() override;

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

    TVCR& FVCR;
    std::function<TMainRecording()> FMainRecording;
    std::function<void()> FStopMainRecording;
    TLanguageTable FTexts;
    std::unique_ptr<TStationBrowser> FBrowser;
    std::shared_ptr<const TTreeSnapshots> FPendingTree;
    TNavigator* FNavigator = nullptr;
    QListWidget* FList = nullptr;
    TSimpleGrid* FGrid = nullptr;
    TDiagram* FDiagram = nullptr;
    QTimer* FTimer = nullptr;
    float FLastSize = 0.0F;
};
