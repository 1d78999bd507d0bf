#include "ui/windows/UTilePlayerHost.h"

#include "core/USettings.h"
#include "core/USettingsKeys.h"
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
    void RunCommand(TPlayerCommand command) override { FForm.RunCommand(command); }
    TPlayerCommandState CommandState(TPlayerCommand command) override {
        return FForm.Commands().State(command);
    }
    bool HasDabTuner() override { return FForm.RetryDab(); }
    void ScanDabBand(std::string_view planName) override { FForm.Dab().ScanBand(planName); }
    void SetVolumeSlider(float volume) override { FForm.SetVolume(volume); }
    QRect MainWindowBounds() override { return FForm.geometry(); }
    TRecordStatus RecordStatus() override { return FForm.RecordStatus(); }

private:
    TfrmMain& FForm;
};

} // namespace

std::unique_ptr<ITilePlayerHost> MakeMainFormTileHost(TfrmMain& form) {
    return std::make_unique<TMainFormTileHost>(form);
}
