/*
 * Builds the list of directory server addresses, the request paths, and the requests made against
 * them: version check, full station-list download into a database, name search and click reports.
 * Each request tries the servers in list order and stops at the first that answers. The server
 * list comes from the settings when they name servers, otherwise from the resolver set through
 * SetDirectoryResolver. A mutex guards that resolver, so any thread may swap or read it.
 */
#include "directory/UDirectoryService.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "core/UDownload.h"
#include "core/UServiceHosts.h"
#include "core/USettingsKeys.h"
#include "core/UStrings.h"
#include "core/UTrace.h"
#include "core/UUrl.h"
#include "directory/UDirectoryTree.h"
#include "directory/UStationDatabase.h"

namespace {

std::mutex gResolverLock;
// The resolver is held as a shared_ptr and handed out by copy, so a caller keeps its resolver
// alive even if another thread replaces it meanwhile.
std::shared_ptr<IDirectoryResolver> gResolver;

// A host name as DNS gives it: letters, digits, '-', '.', at most 253 bytes.
[[nodiscard]] bool IsHostName(std::string_view name) {
    if (name.empty() || name.size() > 253) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.';
    });
}

void RemoveQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

} // namespace

void SetDirectoryResolver(std::shared_ptr<IDirectoryResolver> resolver) {
    const std::lock_guard lock(gResolverLock);
    gResolver = std::move(resolver);
}

std::shared_ptr<IDirectoryResolver> GetDirectoryResolver() {
    const std::lock_guard lock(gResolverLock);
    return gResolver;
}

TDirectorySettings ReadDirectorySettings(const TIniFile& ini) {
    TDirectorySettings settings;
    settings.Enabled = ReadSetting(ini, kSettingOnlineDirectory);
    settings.Servers = ReadSetting(ini, kSettingDirectoryServers);
    settings.ReportClicks = ReadSetting(ini, kSettingReportClicks);
    return settings;
}

std::vector<std::string> DirectoryBaseUrls(const TDirectorySettings& settings,
                                           std::mt19937* random) {
    std::vector<std::string> bases;
    // A disabled directory yields no servers, so every request built on the list fails without any
    // network access.
    if (!settings.Enabled) {
        return bases;
    }
    std::string_view list = settings.Servers;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        // ServiceAddress keeps a name and a port only, so an entry cannot carry a path.
        const std::string base = ServiceAddress(list.substr(0, comma), "");
        // Empty results and exact duplicates are dropped, so each server is tried once.
        if (!base.empty() && std::find(bases.begin(), bases.end(), base) == bases.end()) {
            bases.push_back(base);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    // A non-blank Servers setting wins outright: its order is kept, the list is not shuffled, and
    // the resolver is not asked.
    if (!TrimBlanks(settings.Servers).empty()) {
        return bases;
    }
    const std::shared_ptr<IDirectoryResolver> resolver = GetDirectoryResolver();
    if (!resolver) {
        return bases;
    }
    for (const std::string& name : resolver->ApiServers()) {
        std::string host = name;
        // A trailing dot of a fully qualified DNS name is dropped and the name is lowercased, so a
        // server given both ways is kept only once.
        while (!host.empty() && host.back() == '.') {
            host.pop_back();
        }
        if (IsHostName(host)) {
            const std::string base = "https://" + LowerText(host);
            if (std::find(bases.begin(), bases.end(), base) == bases.end()) {
                bases.push_back(base);
            }
        }
    }
    // The directory asks its clients to spread their requests over its servers.
    if (random != nullptr) {
        // A generator given by the caller makes the order reproducible; otherwise a new one is
        // seeded from random_device on each call.
        std::shuffle(bases.begin(), bases.end(), *random);
    } else {
        std::mt19937 seeded{std::random_device{}()};
        std::shuffle(bases.begin(), bases.end(), seeded);
    }
    return bases;
}

std::string DirectoryListPath() {
    return "/json/stations?hidebroken=true";
}

std::string DirectoryNewestChangePath() {
    return "/json/stations/search?order=changetimestamp&reverse=true&limit=1&hidebroken=true";
}

std::string DirectorySearchPath(std::string_view phrase) {
    phrase = TrimBlanks(phrase);
    // An empty phrase, or one over 200 bytes, gives an empty path, which DirectoryRequest refuses
    // before making any request.
    if (phrase.empty() || phrase.size() > 200) {
        return {};
    }
    return "/json/stations/search?name=" + UrlEncode(phrase) +
           "&hidebroken=true&order=clickcount&reverse=true&limit=" +
           std::to_string(kDirectorySearchLimit);
}

std::string DirectoryClickPath(std::string_view uuid) {
    // Only hex digits and '-', up to 64 bytes, pass. Anything else yields an empty path, and
    // ReportDirectoryClick then returns false without contacting a server.
    const bool valid =
        !uuid.empty() && uuid.size() <= 64 && std::all_of(uuid.begin(), uuid.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                   c == '-';
        });
    return valid ? "/json/url/" + std::string(uuid) : std::string();
}

bool DirectoryRequest(const std::vector<std::string>& bases, std::string_view pathAndQuery,
                      std::string& body, std::size_t maxBytes, int timeoutMs, std::stop_token stop,
                      std::string* usedBase) {
    // The body is cleared first so that a refused request never leaves an old reply in it. The
    // servers are then tried in order, and the first for which DownloadStream succeeds wins.
    body.clear();
    if (pathAndQuery.empty()) {
        return false;
    }
    for (const std::string& base : bases) {
        if (stop.stop_requested()) {
            return false;
        }
        if (DownloadStream(base + std::string(pathAndQuery), body, timeoutMs, maxBytes, stop)) {
            if (usedBase != nullptr) {
                *usedBase = base;
            }
            return true;
        }
        Trace("Directory server " + base + " did not answer " + std::string(pathAndQuery));
    }
    return false;
}

std::string FetchDirectoryVersion(const std::vector<std::string>& bases) {
    std::string body;
    if (!DirectoryRequest(bases, DirectoryNewestChangePath(), body, kMaxDirectoryVersionBytes,
                          kDownloadTimeoutMs)) {
        return {};
    }
    std::string newest;
    const TReplyResult result = ReadDirectoryReply(body, [&](TDirectoryStation& station) {
        // Keeps the largest stamp by string comparison and ignores any over 40 bytes. The request
        // asks for a single station, so there is normally one candidate.
        if (station.ChangeTime.size() <= 40 && station.ChangeTime > newest) {
            newest = station.ChangeTime;
        }
        return true;
    });
    // A reply that is not a complete list gives an empty version, and so does a stamp containing
    // any other characters.
    if (result.Status != TReplyStatus::rsComplete) {
        return {};
    }
    // Only the characters of a time stamp, so the version stays a short, plain setting value.
    const bool plain = std::all_of(newest.begin(), newest.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == ':' || c == 'T' || c == 'Z' || c == ' ' ||
               c == '.' || c == '+';
    });
    return plain ? newest : std::string();
}

bool IsNewerDirectoryVersion(std::string_view newest, std::string_view installed) {
    // A directory version starts with a four-digit year and a "-".
    const auto isDirectoryVersion = [](std::string_view text) {
        // Requires at least 10 bytes, four digits and a '-' at index 4; the two values are then
        // compared as plain strings.
        return text.size() >= 10 && text[4] == '-' &&
               std::all_of(text.begin(), text.begin() + 4,
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!isDirectoryVersion(newest)) {
        return false;
    }
    // An installed value that is not a version, such as an empty setting, makes any valid newest
    // value count as newer.
    return !isDirectoryVersion(installed) || newest > installed;
}

bool DownloadDirectoryDatabase(const std::vector<std::string>& bases,
                               const std::filesystem::path& configDir, std::string* error,
                               std::stop_token stop, std::size_t maxBytes) {
    const auto fail = [&](std::string why) {
        Trace("Directory update refused: " + why);
        if (error != nullptr) {
            *error = std::move(why);
        }
        return false;
    };
    if (bases.empty()) {
        return fail("no directory server");
    }
    // The reply is written to a file in configDir and parsed from there, so the full list is never
    // held in memory. The file is removed whatever the outcome of the download loop.
    const std::filesystem::path reply = configDir / "directory-reply.download";
    bool downloaded = false;
    for (const std::string& base : bases) {
        if (stop.stop_requested()) {
            break;
        }
        if (DownloadToFile(base + DirectoryListPath(), reply, kDirectoryListTimeoutMs, maxBytes,
                           stop)) {
            downloaded = true;
            break;
        }
        Trace("Directory server " + base + " sent no station list");
    }
    if (!downloaded) {
        RemoveQuietly(reply);
        return fail("no server sent a whole station list within the bounds");
    }
    // The database is built under kUpdateDatabaseName in configDir, and a failed build passes its
    // error on through fail.
    const TDirectoryDatabaseResult result =
        BuildDatabaseFromReply(reply, configDir / kUpdateDatabaseName);
    RemoveQuietly(reply);
    if (!result.Ok) {
        return fail(result.Error);
    }
    Trace("Directory update: " + std::to_string(result.Stats.Stations) + " stations");
    return true;
}

std::vector<TDirectoryStation> SearchDirectory(const std::vector<std::string>& bases,
                                               std::string_view phrase, std::stop_token stop) {
    std::vector<TDirectoryStation> stations;
    std::string body;
    if (!DirectoryRequest(bases, DirectorySearchPath(phrase), body, kMaxDirectorySearchBytes,
                          kDownloadTimeoutMs, stop)) {
        return stations;
    }
    const TReplyResult result = ReadDirectoryReply(body, [&](TDirectoryStation& station) {
        if (stop.stop_requested()) {
            return false;
        }
        // A station is kept only when its last check passed, its stream URL is usable and its
        // cleaned name is not empty. A favicon that fails the same URL test is dropped, not the
        // station.
        if (station.LastCheckOk && IsUsableStreamUrl(station.Url)) {
            station.Name = CleanStationName(station.Name);
            if (!station.Name.empty()) {
                if (!IsUsableStreamUrl(station.Favicon)) {
                    station.Favicon.clear();
                }
                stations.push_back(std::move(station));
            }
        }
        // Returning false at kDirectorySearchLimit ends parsing with rsComplete, so the stations
        // gathered so far are kept.
        return stations.size() < static_cast<std::size_t>(kDirectorySearchLimit);
    });
    // Any other status, or a stop request, discards even the stations already gathered.
    if (result.Status != TReplyStatus::rsComplete || stop.stop_requested()) {
        stations.clear();
    }
    return stations;
}

bool ReportDirectoryClick(const std::vector<std::string>& bases, std::string_view uuid,
                          std::stop_token stop) {
    std::string body;
    // Only the success of the request matters; the body is discarded and is bounded by the small
    // version limit.
    return DirectoryRequest(bases, DirectoryClickPath(uuid), body, kMaxDirectoryVersionBytes,
                            kDownloadTimeoutMs, stop);
}
