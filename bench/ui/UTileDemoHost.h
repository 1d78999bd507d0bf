#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/UResources.h"
#include "directory/UVirtualTree.h"
#include "ui/windows/UTilePlayer.h"

// A stand-in main window for the tile window's benchmark and demo: the built-in station
// directory, a few favourites, and commands that do nothing.
class TTileDemoHost final : public ITilePlayerHost {
public:
    TTileDemoHost() { (void)FTree->LoadFromStream(GetResource("Radio")); }

    std::shared_ptr<const TTreeSnapshots> StationTree() override {
        return std::make_shared<const TTreeSnapshots>(FTree);
    }
    std::string ShoutcastHost() override { return "yp.shoutcast.com"; }
    std::string LogoServer() override { return {}; }
    std::vector<TFavorite> Favorites() override { return FFavorites; }
    void SelectStation(const TNetworkItem& /*station*/, bool /*fromBrowser*/) override {}
    void RunCommand(TPlayerCommand /*command*/) override {}
    TPlayerCommandState CommandState(TPlayerCommand /*command*/) override { return {}; }
    bool HasDabTuner() override { return true; }
    void ScanDabBand(std::string_view /*planName*/) override {}
    void SetVolumeSlider(float /*volume*/) override {}
    QRect MainWindowBounds() override { return {0, 0, 1280, 800}; }

    [[nodiscard]] const std::shared_ptr<TVirtualTree>& Tree() const { return FTree; }

    std::vector<TFavorite> FFavorites;

private:
    std::shared_ptr<TVirtualTree> FTree = std::make_shared<TVirtualTree>("Root");
};

// The folder with the most entries directly inside it.
inline const TVirtualNode* LargestFolder(const TVirtualNode* root) {
    const TVirtualNode* best = root;
    std::vector<const TVirtualNode*> stack{root};
    while (!stack.empty()) {
        const TVirtualNode* node = stack.back();
        stack.pop_back();
        if (node->ChildNodes.size() > best->ChildNodes.size()) {
            best = node;
        }
        for (const auto& child : node->ChildNodes) {
            stack.push_back(child.get());
        }
    }
    return best;
}
