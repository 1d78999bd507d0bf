#include "support/UIcecastServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kServiceUser = "icecast2";
constexpr const char* kServiceGroup = "icecast";

bool OnPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const fs::path dir(std::string(rest.substr(0, colon)));
        if (::access((dir / std::string(program)).c_str(), X_OK) == 0)
            return true;
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

std::string RandomSecret() {
    static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string secret;
    for (int i = 0; i < 20; ++i)
        secret += kAlphabet[pick(device)];
    return secret;
}

std::uint16_t FreeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    std::uint16_t port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(s);
    return port;
}

std::string Base64(std::string_view text) {
    static constexpr char kTable[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        const auto v = (static_cast<unsigned char>(text[i]) << 16) |
                       (static_cast<unsigned char>(text[i + 1]) << 8) |
                       static_cast<unsigned char>(text[i + 2]);
        out +=
            {kTable[(v >> 18) & 63], kTable[(v >> 12) & 63], kTable[(v >> 6) & 63], kTable[v & 63]};
    }
    if (i + 1 == text.size()) {
        const auto v = static_cast<unsigned char>(text[i]) << 16;
        out += {kTable[(v >> 18) & 63], kTable[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == text.size()) {
        const auto v = (static_cast<unsigned char>(text[i]) << 16) |
                       (static_cast<unsigned char>(text[i + 1]) << 8);
        out += {kTable[(v >> 18) & 63], kTable[(v >> 12) & 63], kTable[(v >> 6) & 63], '='};
    }
    return out;
}

std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '_' || b == '.' || b == '~')
            out += c;
        else
            out += {'%', kHex[b >> 4], kHex[b & 15]};
    }
    return out;
}

// Starts argv[0] from PATH with stdin from /dev/null and stdout/stderr into `log`.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

bool Exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

bool TIcecastServer::ToolsInstalled() {
    return OnPath("icecast2") && OnPath("ffmpeg");
}

TIcecastServer::TIcecastServer() : FSourcePassword(RandomSecret()), FAdminPassword(RandomSecret()) {
    std::string pattern = (fs::temp_directory_path() / "tunelark-icecast-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return;
    FFolder = pattern;
    fs::create_directories(FFolder / "log");
    // After dropping privileges the server still writes its logs here.
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam(kServiceUser);
        const group* grp = ::getgrnam(kServiceGroup);
        if (user != nullptr && grp != nullptr) {
            for (const fs::path& dir : {FFolder, FFolder / "log"})
                if (::chown(dir.c_str(), user->pw_uid, grp->gr_gid) != 0)
                    return;
        }
    }
    // The port is free when probed; another process may take it before icecast binds.
    for (int attempt = 0; attempt < 3 && !Running(); ++attempt)
        Start();
}

TIcecastServer::~TIcecastServer() {
    for (pid_t& pid : FFeeders)
        StopChild(pid);
    StopChild(FServer);
    if (!FFolder.empty()) {
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }
}

bool TIcecastServer::Start() {
    FPort = FreeLoopbackPort();
    if (FPort == 0)
        return false;
    const fs::path config = FFolder / "icecast.xml";
    {
        std::ofstream out(config);
        out << "<icecast>\n"
               "  <location>loopback</location><admin>test@localhost</admin>\n"
               "  <limits><clients>16</clients><sources>8</sources>"
               "<queue-size>524288</queue-size><client-timeout>30</client-timeout>"
               "<header-timeout>5</header-timeout><source-timeout>5</source-timeout>"
               "<burst-on-connect>1</burst-on-connect><burst-size>16384</burst-size></limits>\n"
               "  <authentication><source-password>"
            << FSourcePassword << "</source-password><relay-password>" << RandomSecret()
            << "</relay-password><admin-user>admin</admin-user><admin-password>" << FAdminPassword
            << "</admin-password></authentication>\n"
               "  <hostname>127.0.0.1</hostname>\n"
               "  <listen-socket><port>"
            << FPort
            << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
               "  <fileserve>1</fileserve>\n"
               "  <paths><basedir>/usr/share/icecast2</basedir><logdir>"
            << (FFolder / "log").string()
            << "</logdir><webroot>/usr/share/icecast2/web</webroot>"
               "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
               "  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
               "<loglevel>2</loglevel></logging>\n"
               "  <security><chroot>0</chroot>";
        if (::geteuid() == 0)
            out << "<changeowner><user>" << kServiceUser << "</user><group>" << kServiceGroup
                << "</group></changeowner>";
        out << "</security>\n</icecast>\n";
    }
    FServer = Spawn({"icecast2", "-c", config.string()}, FFolder / "icecast-console.log");
    if (FServer <= 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Exited(FServer)) {
            FServer = -1;
            return false;
        }
        if (Answers())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    StopChild(FServer);
    return false;
}

std::string TIcecastServer::Url(std::string_view mount) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + std::string(mount);
}

bool TIcecastServer::Answers() const {
    return Get("/status-json.xsl", false) == 200;
}

int TIcecastServer::Get(std::string_view target, bool asAdmin, std::string* body) const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(FPort);
    std::string reply;
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::string request = "GET " + std::string(target) +
                              " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: tunelark-test\r\n";
        if (asAdmin)
            request += "Authorization: Basic " + Base64("admin:" + FAdminPassword) + "\r\n";
        request += "\r\n";
        if (::send(s, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            char buffer[4096];
            while (std::chrono::steady_clock::now() < deadline && reply.size() < 1024 * 1024) {
                pollfd fd{s, POLLIN, 0};
                if (::poll(&fd, 1, 100) <= 0)
                    continue;
                const ssize_t got = ::recv(s, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                reply.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(s);
    // "HTTP/1.0 200 OK"
    if (reply.size() < 12 || reply.compare(0, 5, "HTTP/") != 0)
        return 0;
    const auto space = reply.find(' ');
    const int status = std::atoi(reply.c_str() + space + 1);
    if (body != nullptr) {
        const auto start = reply.find("\r\n\r\n");
        *body = start == std::string::npos ? "" : reply.substr(start + 4);
    }
    return status;
}

bool TIcecastServer::HasMount(std::string_view mount) const {
    std::string status;
    if (Get("/status-json.xsl", false, &status) != 200) {
        return false;
    }
    // Built by appending: GCC 12 at -O3 misreads a chain of operator+ here (-Wrestrict).
    std::string listenUrl = ":";
    listenUrl += std::to_string(FPort);
    listenUrl += mount;
    listenUrl += '"';
    return status.find(listenUrl) != std::string::npos;
}

bool TIcecastServer::Feed(std::string_view mount, const std::vector<std::string>& input,
                          const std::vector<std::string>& output, std::string_view contentType,
                          std::string_view format, std::chrono::milliseconds wait) {
    if (!Running())
        return false;
    std::vector<std::string> args = {"ffmpeg",    "-nostdin", "-hide_banner",
                                     "-loglevel", "error",    "-re"};
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), output.begin(), output.end());
    args.insert(args.end(), {"-content_type", std::string(contentType), "-f", std::string(format),
                             "icecast://source:" + FSourcePassword +
                                 "@127.0.0.1:" + std::to_string(FPort) + std::string(mount)});
    const pid_t pid = Spawn(args, FFolder / "ffmpeg.log");
    if (pid <= 0)
        return false;
    FFeeders.push_back(pid);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (HasMount(mount))
            return true;
        if (Exited(pid)) {
            FFeeders.back() = -1;
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

bool TIcecastServer::FeedMp3Sine(std::string_view mount, int hz) {
    return Feed(mount,
                {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(hz) + ":sample_rate=44100",
                 "-af", "volume=17dB"},
                {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", "-write_xing", "0"},
                "audio/mpeg", "mp3");
}

bool TIcecastServer::FeedVorbisSine(std::string_view mount, int hz, std::string_view artist,
                                    std::string_view title) {
    return Feed(mount,
                {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(hz) + ":sample_rate=44100",
                 "-af", "volume=17dB"},
                {"-c:a", "libvorbis", "-q:a", "2", "-page_duration", "100000", "-metadata",
                 "artist=" + std::string(artist), "-metadata", "title=" + std::string(title)},
                "application/ogg", "ogg");
}

bool TIcecastServer::SetTitle(std::string_view mount, std::string_view song) const {
    const std::string target = "/admin/metadata?mount=" + PercentEncoded(mount) +
                               "&mode=updinfo&song=" + PercentEncoded(song);
    return Get(target, true) == 200;
}

void TIcecastServer::Kill() {
    StopChild(FServer);
}

void TIcecastServer::StopChild(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}
