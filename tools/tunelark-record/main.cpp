// tunelark-record: records every station given (addresses, or playlist files of addresses)
// through the window's background recorder until SIGINT or SIGTERM, then finishes every file
// with its last whole frame. Prints one line per new file ("file: PATH") and per error
// ("error: TEXT"), and at the end one line per station ("received BYTES URL"). The user's
// settings are neither read nor written.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/UIniFile.h"
#include "core/UPlaylist.h"
#include "core/USettings.h"
#include "core/UStrings.h"
#include "core/UUrl.h"
#include "platform/UPlatformServices.h"
#include "recording/URecordingNames.h"
#include "recording/URecordingTags.h"
#include "recording/UVCR.h"
#include "streams/platform/UStreamSocket.h"

namespace {

namespace fs = std::filesystem;

// A playlist file bigger than this lists no stations a recorder could follow at once.
constexpr std::uintmax_t kMaxPlaylistFile = 16 * 1024 * 1024;

struct TStation {
    std::string Name;
    std::string Url;
};

struct TOptions {
    bool Split = false;
    bool Tags = true;
    std::string Dir;
    std::string NameScheme{kDefaultNameScheme};
    std::vector<std::string> Sources;
};

std::mutex GOutputLock;

// Lines come from the recorder's threads: one whole line at a time, flushed at once (a pipe or
// the journal reads them as they come).
void PrintLine(const std::string& line) {
    std::lock_guard guard(GOutputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Usage() {
    std::fprintf(stderr,
                 "usage: tunelark-record [--split] [--no-tags] [--dir DIR] [--name-scheme SCHEME] "
                 "URL|FILE.m3u...\n"
                 "Records every station until SIGINT or SIGTERM. SCHEME takes %%date %%time "
                 "%%year %%station %%event %%title %%name (default %s).\n"
                 "Each finished file is tagged with its artist, title, station and date unless "
                 "--no-tags is given.\n",
                 std::string(kDefaultNameScheme).c_str());
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--split") {
            options.Split = true;
        } else if (arg == "--no-tags") {
            options.Tags = false;
        } else if ((arg == "--dir" || arg == "--name-scheme") && i + 1 < argc) {
            (arg == "--dir" ? options.Dir : options.NameScheme) = argv[++i];
        } else if (arg == "--help" || arg == "-h" || (arg.starts_with("--") && arg.size() > 2)) {
            return false;
        } else {
            options.Sources.emplace_back(arg);
        }
    }
    return !options.Sources.empty() && !options.NameScheme.empty();
}

bool IsStationAddress(std::string_view text) {
    for (const std::string_view scheme :
         {"http://", "https://", "rtsp://", "mms://", "mmsh://", "mmsu://"}) {
        if (StartsWithNoCase(text, scheme)) {
            return true;
        }
    }
    return false;
}

// The station's name for file names: its host and the last part of its path.
std::string NameOf(const std::string& url) {
    std::string protocol, user, path, port, host, password;
    SplitUrl(url, protocol, user, path, port, host, password);
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const auto dot = last.rfind('.'); dot != std::string::npos && dot > 0) {
        last.erase(dot);
    }
    // File names drop dots; a host keeps its parts apart with dashes instead.
    std::string name = host.empty() ? url : host;
    std::replace(name.begin(), name.end(), '.', '-');
    if (!last.empty()) {
        name += " " + last;
    }
    return name;
}

// The stations of one command-line word: an address, or a playlist file's entries.
std::vector<TStation> StationsOf(const std::string& source) {
    if (IsStationAddress(source)) {
        return {{NameOf(source), source}};
    }
    std::error_code error;
    const auto size = fs::file_size(source, error);
    if (error || size > kMaxPlaylistFile) {
        PrintLine("error: " + source + ": " +
                  (error ? error.message() : std::string("too large for a playlist")));
        return {};
    }
    std::ifstream in(source, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<TStation> stations;
    for (TPlaylistEntry& entry : ReadPlaylist(text.str(), {.Name = source})) {
        std::string name = entry.Title.empty() ? NameOf(entry.Url) : std::move(entry.Title);
        stations.push_back({std::move(name), std::move(entry.Url)});
    }
    if (stations.empty()) {
        PrintLine("error: " + source + ": no station addresses in it");
    }
    return stations;
}

// The recorder keeps its list in a settings file of its own, in a private folder that goes
// with the program.
class TPrivateFolder {
public:
    TPrivateFolder() {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code error;
        fs::path base = runtime != nullptr && *runtime != '\0' && fs::is_directory(runtime, error)
                            ? fs::path(runtime)
                            : fs::temp_directory_path(error);
        std::string pattern = (base / "tunelark-record-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            FPath = pattern;
        }
    }
    ~TPrivateFolder() {
        std::error_code ignored;
        if (!FPath.empty()) {
            fs::remove_all(FPath, ignored);
        }
    }
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;
    [[nodiscard]] const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

} // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so every thread inherits the mask and only the wait
    // below takes the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A file-size limit fails the write (reported, the file cut to whole frames) instead of
    // killing every recording.
    std::signal(SIGXFSZ, SIG_IGN);

    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    std::string folder = options.Dir;
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (!fs::is_directory(folder, error)) {
            std::fprintf(stderr, "tunelark-record: cannot use the folder %s\n", folder.c_str());
            return 1;
        }
        folder = fs::absolute(folder, error).string();
    }
    std::vector<TStation> stations;
    for (const std::string& source : options.Sources) {
        for (TStation& station : StationsOf(source)) {
            stations.push_back(std::move(station));
        }
    }
    if (stations.empty()) {
        std::fprintf(stderr, "tunelark-record: no station to record\n");
        return 1;
    }
    const TPrivateFolder settings;
    if (settings.Path().empty()) {
        std::fprintf(stderr, "tunelark-record: cannot create a private folder\n");
        return 1;
    }

    InstallPlatformServices();
    if (options.Tags) {
        InstallRecordingTags();
    }
    InstallStreamConnections();
    std::vector<std::pair<std::string, std::uint64_t>> received;
    {
        TIniFile ini(settings.Path() / "recorder.ini");
        ini.WriteString(kRecorderGeneral, kKeyRecordingDir, folder);
        ini.WriteString(kRecorderGeneral, kKeyNameScheme, options.NameScheme);
        ini.WriteBool(kRecorderGeneral, kKeyAutoSplit, options.Split);
        TVCR vcr(ini, GetMusicDir());
        vcr.SetMessageSink([](const std::string& text) { PrintLine("error: " + text); });
        vcr.SetEventSink([](const TRecorderEvent& event) {
            switch (event.Kind) {
            case TRecorderEventKind::reFileOpened:
                PrintLine("file: " + event.Path);
                break;
            case TRecorderEventKind::reUnreachable:
                PrintLine("error: " + event.Station + ": no audio from " + event.Url +
                          "; trying again");
                break;
            case TRecorderEventKind::reReachable:
                break;
            }
        });
        for (const TStation& station : stations) {
            if (!vcr.Add(station.Name, "", station.Url)) {
                PrintLine("error: " + station.Url + " is given twice; recorded once");
            }
        }

        int caught = 0;
        while (sigwait(&signals, &caught) != 0) {
        }

        // Every source is asked to stop first; then each file ends with its last whole frame.
        std::vector<std::shared_ptr<TRecording>> items;
        for (std::int32_t i = 0; i < vcr.Count(); ++i) {
            items.push_back(vcr.Item(i));
        }
        for (const auto& item : items) {
            item->RequestStop();
        }
        vcr.Clear();
        for (auto& item : items) {
            item->StopSource();
            received.emplace_back(item->URL(), item->Recorded());
            item.reset();
        }
        vcr.SetEventSink({});
        vcr.SetMessageSink({});
    }
    // Files are tagged once closed; the last ones are finished before the program ends.
    WaitForRecordingTags();
    for (const auto& [url, bytes] : received) {
        PrintLine("received " + std::to_string(bytes) + " " + url);
    }
    return 0;
}
