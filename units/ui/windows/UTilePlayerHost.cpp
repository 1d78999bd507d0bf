#include "ui/windows/UTilePlayerHost.h"

#include <QAction>

#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "dab/UDabTuner.h"
#include "directory/UNetworkStreams.h"
#include "player/UFavorites.h"
#include "ui/windows/UDabControls.h"
#include "ui/windows/UMainForm.h"

namespace {

class TMainFormTileHost final : public ITilePlayerHost {
public:
    explicit TMainFormTileHost(TfrmMain& form) : FForm(form) {}

    std::shared_ptr<const TTreeSnapshots> StationTree() override { return FForm.StationTree(); }
    std::string ShoutcastHost() override {
        TDBPlaylist* network = FForm.Network();
        return network != nullptr ? network->ShoutcastHost()
                                  : std::string(TDBPlaylist::kDefaultShoutcastHost);
    }
    std::string LogoServer() override { return ReadSetting(GetIniFile(), kSettingServerHost); }
    std::vector<TFavorite> Favorites() override {
        std::vector<TFavorite> list;
        for (const auto& favorite : FForm.Favorites()) {
            list.push_back(*favorite);
        }
        return list;
    }
    void SelectStation(const TNetworkItem& station, bool fromBrowser) override {
        FForm.Player().DoRadioSelect(fromBrowser, station.Url, station.Caption, station.Description,
                                     station.ThumbNail, station.ItemType, station.Frequency);
    }
    void RunCommand(TCommand command) override {
        using M = TfrmMain::TCommand;
        switch (command) {
        case TCommand::cmPlay:
            FForm.RunCommand(M::cmPlay);
            break;
        case TCommand::cmPause:
            FForm.RunCommand(M::cmPause);
            break;
        case TCommand::cmStop:
            FForm.RunCommand(M::cmStop);
            break;
        case TCommand::cmPrevious:
            FForm.RunCommand(M::cmPrevious);
            break;
        case TCommand::cmNext:
            FForm.RunCommand(M::cmNext);
            break;
        case TCommand::cmMute:
            Trigger("actMute");
            break;
        case TCommand::cmRecord:
            Trigger("actRecord");
            break;
        case TCommand::cmAddToFavorite:
            Trigger("mnuAddDelete");
            break;
        case TCommand::cmDefaultView:
            Trigger("actDefaultPlayer");
            break;
        case TCommand::cmAbout:
            Trigger("mnuAbout");
            break;
        case TCommand::cmEqualizer:
            Trigger("actEqualizer");
            break;
        case TCommand::cmRecorder:
            FForm.ShowRecorder();
            break;
        case TCommand::cmNewStation:
            Trigger("mnuAddUrl");
            break;
        case TCommand::cmITunes:
            Trigger("actITunes");
            break;
        case TCommand::cmSplitByTitle:
            Trigger("actSplit");
            break;
        }
    }
    bool Recording() override { return Checked("actRecord"); }
    bool SplitByTitle() override { return Checked("actSplit"); }
    bool HasDabTuner() override { return DabTuner() != nullptr; }
    void ScanDabBand(std::string_view planName) override { FForm.Dab().ScanBand(planName); }
    void SetVolumeSlider(float volume) override { FForm.SetVolume(volume); }
    QRect MainWindowBounds() override { return FForm.geometry(); }

private:
    [[nodiscard]] QAction* Action(const char* name) const {
        return FForm.findChild<QAction*>(QString::fromLatin1(name));
    }
    void Trigger(const char* name) const {
        if (QAction* action = Action(name); action != nullptr && action->isEnabled()) {
            action->trigger();
        }
    }
    [[nodiscard]] bool Checked(const char* name) const {
        const QAction* action = Action(name);
        return action != nullptr && action->isChecked();
    }

    TfrmMain& FForm;
};

} // namespace

std::unique_ptr<ITilePlayerHost> MakeMainFormTileHost(TfrmMain& form) {
    return std::make_unique<TMainFormTileHost>(form);
}

void UpdateTileView(TfrmTilePlayer& tiles, TfrmMain& form) {
    const TPlaybackController& player = form.Player();
    const TFavorite& station = player.CurrentStation();
    int playstate = 2;
    if (player.Playstate() == TPlaystate::psPlay) {
        playstate = 0;
    } else if (player.Playstate() == TPlaystate::psPause) {
        playstate = 1;
    }
    tiles.UpdateView(station.Name, player.CurrentTitle(), player.CurrentArtist(),
                     form.ShownPicture(), playstate,
                     FavoriteIndex(form.Favorites(), station.Url) >= 0);
}
