#pragma once

#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QTreeWidget>

#include <memory>

#include "core/ULanguage.h"
#include "core/UStationList.h"
#include "core/UTypes.h"
#include "directory/UVirtualTree.h"

class TDBPlaylist;
class TNavigator;
class TScrollLabel;
class TPlayerArea;

// The main window: toolbar with the search box, the station directory (breadcrumb bar and
// station list) and the player area with logo, station and title. Owns the station tree and
// the directory browser. UI thread only.
class TfrmMain : public QMainWindow, public IStationListView {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // IStationListView
    void ShowStationRows(const std::string& header, const std::vector<TStationRow>& rows) override;
    void NavigatorAdd(const std::string& caption) override;
    void NavigatorGoBack(int index) override;
    [[nodiscard]] int NavigatorCount() const override;

    // Loads "update.db" from the configuration folder, or the built-in database, and shows its
    // root level.
    void LoadDatabase();

    [[nodiscard]] TDBPlaylist* Network() const { return FNetwork.get(); }
    [[nodiscard]] const TFavorite& CurrentStation() const { return FCurrentStation; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void CreateMenus();
    void CreateToolbar();
    void CreatePlayerArea();
    void CreateStationPanel();
    void TranslateCaptions();
    void DoRadioSelect(const std::string& url, const std::string& station,
                       const std::string& description, const std::string& thumbNail,
                       TItemType itemType, std::int32_t frequency);
    void tvMainItemClick(QTreeWidgetItem* item);

    TLanguageTable FLanguage;
    std::shared_ptr<IVirtualTree> FDatabase;
    std::unique_ptr<TDBPlaylist> FNetwork;
    std::unique_ptr<TStationList> FStationList;
    TFavorite FCurrentStation;
    QString FLogoDir;
    bool FDestroyed = false;

    QWidget* FToolbar = nullptr;
    QLineEdit* edSearch = nullptr;
    TScrollLabel* lbltbArtist = nullptr;
    TScrollLabel* lbltbTitle = nullptr;
    TNavigator* FNavigator = nullptr;
    QTreeWidget* tvMain = nullptr;
    TPlayerArea* FPlayerArea = nullptr;
    TScrollLabel* lblStation = nullptr;
    TScrollLabel* lblTitle = nullptr;
    QMenu* mnuFile = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuQuit = nullptr;
    QAction* mnuConfigFolder = nullptr;
};
