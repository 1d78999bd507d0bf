#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "directory/UVirtualTree.h"

// Station database files: the downloaded "update.db" in the configuration folder, or else the
// database linked into the program. Both hold one station tree in the stream format.

inline constexpr std::string_view kUpdateDatabaseName = "update.db";
// An "update.db" larger than this (the update download's bound) is refused unread.
inline constexpr std::uintmax_t kMaxDatabaseBytes = std::uintmax_t{64} * 1024 * 1024;
// Root caption of a tree until a stream replaces the root.
inline constexpr std::string_view kStationRootCaption = "Station";

enum class TDatabaseSource : std::uint8_t { dsUpdateFile, dsBuiltIn };

struct TLoadedDatabase {
    std::shared_ptr<IVirtualTree> Tree;
    TDatabaseSource Source = TDatabaseSource::dsBuiltIn;
    TLoadStatus Status = TLoadStatus::lsComplete;
    // Set when an update file was found but refused as damaged: what was wrong with it.
    std::optional<TLoadStatus> RefusedUpdate;
};

// Any thread. Reads configDir/"update.db" when it exists and gives a tree with a root; a missing,
// unreadable or empty file falls back to builtIn. A damaged or truncated file, or one over
// kMaxDatabaseBytes, is refused (RefusedUpdate, and a trace line) and builtIn used: half a
// directory must never replace the whole one. Stations without an address are skipped as the
// file is read (TStreamLoadOptions::DropEmptyStations). The tree never lacks a root: with nothing
// readable at all it is an empty tree with the root caption "Station".
[[nodiscard]] TLoadedDatabase LoadStationDatabase(const std::filesystem::path& configDir,
                                                  std::span<const std::uint8_t> builtIn);

// Raised when a file cannot be converted into a station tree.
class EStationImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A station tree from an XML file in the import format, or from a playlist (".m3u", ".m3u8",
// ".pls", ".asx", ".wax", ".xspf"), which becomes one folder (named after the file, without
// extension) of stations. Throws EStationImportError (or EXmlImportError) with a message naming the
// file.
[[nodiscard]] std::shared_ptr<IVirtualTree> ImportStationFile(const std::filesystem::path& source);

// Reads a whole file; throws EStationImportError when it cannot.
[[nodiscard]] std::string ReadWholeFile(const std::filesystem::path& file);

// Adds the entries of a playlist text (any format, read by its content) as stations below
// folder, named by their titles or, without one, by their addresses. Local paths are kept,
// relative entries dropped. Returns how many were added.
int AddPlaylistStations(IVirtualTree& tree, PVirtualNode folder, std::string_view text);

// The XML form that ImportFromXML reads back to an equivalent tree: <stations> for the root,
// <folder name> for nodes with children, <item name url description freq thumbnailurl> for the
// others (empty attributes and a zero frequency left out).
[[nodiscard]] std::string ExportTreeToXml(const IVirtualTree& tree);

struct TTreeStats {
    std::int64_t Nodes = 0;
    std::int64_t Folders = 0;
    std::int64_t Stations = 0; // nodes without children, the root excluded
    int Depth = 0;             // levels below the root
};
[[nodiscard]] TTreeStats ComputeTreeStats(const TVirtualNode& root);
