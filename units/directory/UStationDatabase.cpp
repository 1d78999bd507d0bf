#include "directory/UStationDatabase.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <pugixml.hpp>

#include "core/UPlaylist.h"
#include "core/UStrings.h"
#include "core/UTrace.h"

namespace {

void AddStation(IVirtualTree& tree, PVirtualNode folder, std::string_view title,
                std::string_view url) {
    PVirtualNode station = tree.Add(folder);
    station->Caption = title.empty() ? url : title;
    station->Url = url;
}

} // namespace

TLoadedDatabase LoadStationDatabase(const std::filesystem::path& configDir,
                                    std::span<const std::uint8_t> builtIn) {
    TLoadedDatabase loaded;
    auto tree = std::make_shared<TVirtualTree>(kStationRootCaption);
    const std::filesystem::path update = configDir / kUpdateDatabaseName;
    std::error_code error;
    if (!configDir.empty() && std::filesystem::is_regular_file(update, error)) {
        const std::uintmax_t size = std::filesystem::file_size(update, error);
        std::ifstream file(update, std::ios::binary);
        if (!error && size > kMaxDatabaseBytes) {
            loaded.RefusedUpdate = TLoadStatus::lsTooLarge;
            Trace("Station database " + update.string() + " refused: " + std::to_string(size) +
                  " bytes; the built-in directory is used");
        } else if (file) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(error ? 0 : size));
            file.read(reinterpret_cast<char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<std::size_t>(file.gcount()));
            const TLoadStatus status =
                tree->LoadFromStream(bytes, TStreamLoadOptions{.DropEmptyStations = true});
            if (status == TLoadStatus::lsComplete && tree->Root() != nullptr) {
                loaded.Status = status;
                loaded.Tree = std::move(tree);
                loaded.Source = TDatabaseSource::dsUpdateFile;
                return loaded;
            }
            if (status != TLoadStatus::lsEmpty) {
                loaded.RefusedUpdate = status;
                Trace("Station database " + update.string() + " refused: " +
                      std::string(LoadStatusText(status)) + "; the built-in directory is used");
            }
        }
        tree = std::make_shared<TVirtualTree>(kStationRootCaption);
    }
    loaded.Source = TDatabaseSource::dsBuiltIn;
    loaded.Status = tree->LoadFromStream(builtIn);
    if (tree->Root() == nullptr) {
        tree = std::make_shared<TVirtualTree>(kStationRootCaption);
    }
    loaded.Tree = std::move(tree);
    return loaded;
}

std::string ReadWholeFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        throw EStationImportError(file.string() + ": no such file");
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw EStationImportError(file.string() + ": cannot open the file");
    }
    // One read of the whole file: a character-wise copy costs more than loading the tree.
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    std::string bytes;
    if (!error && size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(stream.gcount()));
    }
    if (stream.bad()) {
        throw EStationImportError(file.string() + ": read error");
    }
    return bytes;
}

int AddPlaylistStations(IVirtualTree& tree, PVirtualNode folder, std::string_view text) {
    // A station file may list local files; relative entries have nothing to be resolved against.
    const auto entries = ReadPlaylist(text, {.LocalEntries = true});
    for (const TPlaylistEntry& entry : entries) {
        AddStation(tree, folder, entry.Title, entry.Url);
    }
    return static_cast<int>(entries.size());
}

std::shared_ptr<IVirtualTree> ImportStationFile(const std::filesystem::path& source) {
    const std::string extension = LowerText(source.extension().string());
    auto tree = std::make_shared<TVirtualTree>(kStationRootCaption);
    constexpr std::string_view kPlaylistExtensions[] = {".m3u", ".m3u8", ".pls",
                                                        ".asx", ".wax",  ".xspf"};
    if (std::find(std::begin(kPlaylistExtensions), std::end(kPlaylistExtensions), extension) !=
        std::end(kPlaylistExtensions)) {
        const std::string text = ReadWholeFile(source);
        PVirtualNode folder = tree->Add(tree->Root());
        folder->Caption = source.stem().string();
        if (AddPlaylistStations(*tree, folder, text) == 0) {
            throw EStationImportError(source.string() + ": the playlist holds no stations");
        }
        return tree;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(source, error)) {
        throw EStationImportError(source.string() + ": no such file");
    }
    tree->ImportFromXML(source);
    return tree;
}

std::string ExportTreeToXml(const IVirtualTree& tree) {
    pugi::xml_document document;
    pugi::xml_node top = document.append_child("stations");
    const PVirtualNode root = tree.Root();
    if (root != nullptr) {
        // Element of the node at each depth; index 0 is the document element.
        std::vector<pugi::xml_node> elements{top};
        WalkTree(*root, [&](const TVirtualNode& node, int depth) {
            if (depth == 0) {
                return;
            }
            elements.resize(static_cast<std::size_t>(depth));
            pugi::xml_node parent = elements.back();
            pugi::xml_node element = parent.append_child(node.IsFolder() ? "folder" : "item");
            element.append_attribute("name") = node.Caption.c_str();
            if (!node.IsFolder()) {
                if (!node.Url.empty()) {
                    element.append_attribute("url") = node.Url.c_str();
                }
                if (!node.Description.empty()) {
                    element.append_attribute("description") = node.Description.c_str();
                }
                if (node.Frequency != 0) {
                    element.append_attribute("freq") = node.Frequency;
                }
                if (!node.ThumbNail.empty()) {
                    element.append_attribute("thumbnailurl") = node.ThumbNail.c_str();
                }
            }
            elements.push_back(element);
        });
    }
    struct TStringWriter final : pugi::xml_writer {
        std::string Text;
        void write(const void* data, std::size_t size) override {
            Text.append(static_cast<const char*>(data), size);
        }
    } writer;
    document.save(writer, "  ", pugi::format_default | pugi::format_no_declaration,
                  pugi::encoding_utf8);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + writer.Text;
}

TTreeStats ComputeTreeStats(const TVirtualNode& root) {
    TTreeStats stats;
    WalkTree(root, [&](const TVirtualNode& node, int depth) {
        ++stats.Nodes;
        stats.Depth = std::max(stats.Depth, depth);
        if (node.IsFolder()) {
            ++stats.Folders;
        } else if (depth > 0) {
            ++stats.Stations;
        }
    });
    return stats;
}
