#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/UIniFile.h"
#include "directory/UDirectoryReply.h"

// Requests to the community station directory: which servers to ask, and the requests the
// program makes (the newest change, the station list, a search, a click). Every request goes
// through the download interface (core/UDownload.h), so it has the user agent, time-outs and size
// bounds of every download; it is tried on each server in turn until one answers. Nothing is sent
// while the directory is switched off ([Services] OnlineDirectory=false). Worker threads.

// Where the directory's API servers are found: the platform installs a resolver that reads the
// DNS service record (or the addresses of the round-robin name and their reverse names).
class IDirectoryResolver {
public:
    virtual ~IDirectoryResolver() = default;
    // Host names of the API servers, in any order; empty when none could be found. Blocks for
    // the look-up.
    [[nodiscard]] virtual std::vector<std::string> ApiServers() = 0;
};
// nullptr removes it: discovery then finds no server (only configured servers are asked).
void SetDirectoryResolver(std::shared_ptr<IDirectoryResolver> resolver);
[[nodiscard]] std::shared_ptr<IDirectoryResolver> GetDirectoryResolver();

// The service record and round-robin name the platform resolver reads.
inline constexpr std::string_view kDirectoryServiceRecord = "_api._tcp.radio-browser.info";
inline constexpr std::string_view kDirectoryRoundRobinName = "all.api.radio-browser.info";

struct TDirectorySettings {
    bool Enabled = true;
    // Comma-separated base addresses that replace discovery ("https://host[:port]"; "http://"
    // only as written here, for private mirrors and tests).
    std::string Servers;
    bool ReportClicks = true;
};
[[nodiscard]] TDirectorySettings ReadDirectorySettings(const TIniFile& ini);

// The base addresses to ask, in order: the configured servers as given, else the discovered
// servers as "https://name", shuffled (random, when given, decides the order). Empty when the
// directory is switched off or no server is known.
[[nodiscard]] std::vector<std::string> DirectoryBaseUrls(const TDirectorySettings& settings,
                                                         std::mt19937* random = nullptr);

// Bounds of the requests.
inline constexpr std::size_t kMaxDirectoryListBytes = std::size_t{192} * 1024 * 1024;
inline constexpr std::size_t kMaxDirectorySearchBytes = std::size_t{4} * 1024 * 1024;
inline constexpr std::size_t kMaxDirectoryVersionBytes = 64 * 1024;
// The station list is large and the servers build it before the first byte: a longer wait.
inline constexpr int kDirectoryListTimeoutMs = 20000;
inline constexpr int kDirectorySearchLimit = 50;

// Request paths.
[[nodiscard]] std::string DirectoryListPath();
[[nodiscard]] std::string DirectoryNewestChangePath();
// Empty when phrase has nothing to search for.
[[nodiscard]] std::string DirectorySearchPath(std::string_view phrase);
// Empty when uuid is not a station identifier (hex digits and "-", at most 64).
[[nodiscard]] std::string DirectoryClickPath(std::string_view uuid);

// The body of the first server that answers pathAndQuery; false when none does or stop was
// requested. usedBase receives the server that answered.
[[nodiscard]] bool DirectoryRequest(const std::vector<std::string>& bases,
                                    std::string_view pathAndQuery, std::string& body,
                                    std::size_t maxBytes, int timeoutMs, std::stop_token stop = {},
                                    std::string* usedBase = nullptr);

// The directory's version: the change time of its most recently changed station (ISO 8601,
// "2026-11-30T08:12:00Z"); empty on any failure.
[[nodiscard]] std::string FetchDirectoryVersion(const std::vector<std::string>& bases);
// True when newest is a directory version that is newer than installed; any directory version is
// newer than an installed version of another kind (the date of the station-database server).
[[nodiscard]] bool IsNewerDirectoryVersion(std::string_view newest, std::string_view installed);

// Downloads the station list into a file beside configDir/"update.db", builds the database from
// it and replaces "update.db" with it; the reply file is removed in any case. False, with the old
// database left in place, when no server answered or the reply was refused (truncated, damaged,
// larger than kMaxDirectoryListBytes, or without a usable station). error receives why.
[[nodiscard]] bool DownloadDirectoryDatabase(const std::vector<std::string>& bases,
                                             const std::filesystem::path& configDir,
                                             std::string* error = nullptr,
                                             std::stop_token stop = {},
                                             std::size_t maxBytes = kMaxDirectoryListBytes);

// The stations whose name holds phrase, as the directory ranks them (most played first); at
// most kDirectorySearchLimit, working ones only, cleaned as the directory build cleans them.
// Empty on any failure or when stop is requested.
[[nodiscard]] std::vector<TDirectoryStation> SearchDirectory(const std::vector<std::string>& bases,
                                                             std::string_view phrase,
                                                             std::stop_token stop = {});

// Reports one play of the station to the directory, as the directory asks of its clients.
[[nodiscard]] bool ReportDirectoryClick(const std::vector<std::string>& bases,
                                        std::string_view uuid, std::stop_token stop = {});
