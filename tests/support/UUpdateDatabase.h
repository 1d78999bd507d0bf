#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/USettings.h"
#include "directory/UVirtualTree.h"

// A downloaded station database ("update.db" in the configuration folder) for one test: the
// window lists it instead of the built-in one; removed again at the end of the test.
class TUpdateDatabase {
public:
    explicit TUpdateDatabase(const TVirtualTree& tree)
        : FPath(std::filesystem::path(GetConfigDir()) / "update.db") {
        std::ofstream out(FPath, std::ios::binary);
        tree.SaveToStream(out);
    }
    ~TUpdateDatabase() {
        std::error_code ignored;
        std::filesystem::remove(FPath, ignored);
    }
    TUpdateDatabase(const TUpdateDatabase&) = delete;
    TUpdateDatabase& operator=(const TUpdateDatabase&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

struct TTestStation {
    std::string Name;
    std::string Url;
    std::string Description = "Test tones";
};

// A tree with one folder (at the root) holding the stations, in order.
inline TVirtualTree FolderTree(const std::string& folderCaption,
                               const std::vector<TTestStation>& stations) {
    TVirtualTree tree("Local Directory");
    PVirtualNode folder = tree.Add(tree.Root());
    folder->Caption = folderCaption;
    for (const TTestStation& entry : stations) {
        PVirtualNode station = tree.Add(folder);
        station->Caption = entry.Name;
        station->Url = entry.Url;
        station->Description = entry.Description;
    }
    return tree;
}
