#include "player/UDirectoryClicks.h"

#include <exception>
#include <utility>

#include "core/UAnonymousThread.h"
#include "directory/UDirectoryService.h"
#include "directory/UVirtualTree.h"

namespace {

// At most this many search results are remembered; the oldest go first.
constexpr std::size_t kMaxRemembered = 1000;

} // namespace

TDirectoryClicks::TDirectoryClicks(TIniFile& ini, std::function<TTreeSnapshot()> tree)
    : FIni(ini), FTree(std::move(tree)) {}

TDirectoryClicks::~TDirectoryClicks() {
    FLifetime.End();
}

void TDirectoryClicks::Remember(const std::string& url, const std::string& uuid) {
    if (FRemembered.size() >= kMaxRemembered) {
        FRemembered.clear();
    }
    FRemembered[url] = uuid;
}

std::string TDirectoryClicks::UuidOf(const std::string& url) const {
    if (const auto it = FRemembered.find(url); it != FRemembered.end()) {
        return it->second;
    }
    const TTreeSnapshot tree = FTree ? FTree() : nullptr;
    if (!tree || tree->Root() == nullptr || url.empty()) {
        return {};
    }
    std::string uuid;
    WalkTree(std::as_const(*tree->Root()), [&](const TVirtualNode& node, int) {
        if (uuid.empty() && node.Details && !node.Details->Uuid.empty() && node.Url == url) {
            uuid = node.Details->Uuid;
        }
    });
    return uuid;
}

bool TDirectoryClicks::StationOpened(const std::string& url) {
    const TDirectorySettings settings = ReadDirectorySettings(FIni);
    if (!settings.Enabled || !settings.ReportClicks) {
        return false;
    }
    const std::string uuid = UuidOf(url);
    if (uuid.empty()) {
        return false;
    }
    TAnonymousThread<bool>::Create(
        [settings, uuid] { return ReportDirectoryClick(DirectoryBaseUrls(settings), uuid); },
        [reported = FReported, token = FLifetime.Token()](bool success) {
            (void)token.Run([&] { *reported += success ? 1 : 0; });
        },
        [](const std::exception&) {});
    return true;
}
