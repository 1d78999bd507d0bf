#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Debian's icecast2 on 127.0.0.1 for integration tests, fed by ffmpeg source processes.
//
// The server runs from its own config in a fresh temp folder (free port, passwords made up per
// run, logs in the folder; as root it drops to icecast2:icecast). Children are started without
// a shell. The destructor kills every child and removes the folder. Not thread-safe: one test
// thread drives it.
class TIcecastServer {
public:
    // True when both icecast2 and ffmpeg can be found on PATH.
    [[nodiscard]] static bool ToolsInstalled();

    // Starts the server and waits (up to a few seconds) until it answers; see Running().
    TIcecastServer();
    ~TIcecastServer();
    TIcecastServer(const TIcecastServer&) = delete;
    TIcecastServer& operator=(const TIcecastServer&) = delete;

    [[nodiscard]] bool Running() const { return FServer > 0; }
    [[nodiscard]] std::uint16_t Port() const { return FPort; }
    // "http://127.0.0.1:PORT" + mount.
    [[nodiscard]] std::string Url(std::string_view mount) const;
    [[nodiscard]] const std::filesystem::path& Folder() const { return FFolder; }

    // Starts `ffmpeg -re <input…> <output…> -content_type TYPE -f FORMAT icecast://…mount` and
    // waits until the mount is listed (false on time-out). input/output are ffmpeg arguments,
    // e.g. {"-f", "lavfi", "-i", "sine=frequency=1000"} and {"-c:a", "libmp3lame"}.
    [[nodiscard]] bool Feed(std::string_view mount, const std::vector<std::string>& input,
                            const std::vector<std::string>& output, std::string_view contentType,
                            std::string_view format,
                            std::chrono::milliseconds wait = std::chrono::seconds(5));
    // A 1 kHz-style sine source: MP3 at 128 kbit/s, or Ogg/Vorbis with title comments.
    [[nodiscard]] bool FeedMp3Sine(std::string_view mount, int hz);
    [[nodiscard]] bool FeedVorbisSine(std::string_view mount, int hz, std::string_view artist,
                                      std::string_view title);

    // Sets the song title of an MP3 mount through the admin interface (mode=updinfo); `song` is
    // plain text, percent-encoded here. True when icecast accepted it.
    [[nodiscard]] bool SetTitle(std::string_view mount, std::string_view song) const;
    // Whether the mount currently has a source (status page lists it).
    [[nodiscard]] bool HasMount(std::string_view mount) const;

    // Kills the server at once (SIGKILL), as a crashed or vanished server; the feeders follow.
    void Kill();

private:
    bool Start();
    [[nodiscard]] bool Answers() const;
    // One HTTP GET on the server: status code, 0 when no answer. body receives the reply body.
    int Get(std::string_view target, bool asAdmin, std::string* body = nullptr) const;
    void StopChild(pid_t& pid);

    std::filesystem::path FFolder;
    std::uint16_t FPort = 0;
    std::string FSourcePassword;
    std::string FAdminPassword;
    pid_t FServer = -1;
    std::vector<pid_t> FFeeders;
};
