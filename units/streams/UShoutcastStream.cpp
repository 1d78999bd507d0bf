#include "streams/UShoutcastStream.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/UDownload.h"
#include "core/UPlaylist.h"
#include "core/UStrings.h"
#include "core/UText.h"
#include "core/UUrl.h"

namespace {

constexpr std::int32_t kMaxRequests = 3; // the first plus at most two redirects
constexpr std::size_t kHeaderRounds = 4;
constexpr std::size_t kHeaderStep = 1024;
constexpr std::size_t kMp3SearchBytes = 2048;
constexpr std::size_t kAdtsSearchBytes = 1024;
constexpr auto kIdleSleep = std::chrono::milliseconds(100);

constexpr std::array<std::uint32_t, 16> kMpeg1Kbps = {0,   32,  40,  48,  56,  64,  80,  96,
                                                      112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::array<std::uint32_t, 16> kMpeg2Kbps = {0,  8,  16, 24,  32,  40,  48,  56,
                                                      64, 80, 96, 112, 128, 144, 160, 0};
constexpr std::array<std::uint32_t, 16> kAdtsRates = {96000, 88200, 64000, 48000, 44100, 32000,
                                                      24000, 22050, 16000, 12000, 11025, 8000,
                                                      7350,  0,     0,     0};

std::string_view AsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Sleeps up to time, waking early when a stop is requested.
void SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::min(time, std::chrono::milliseconds(20)));
    }
}

// Sends the request for url on connection and receives the reply packet into reply.
bool RequestOnce(IStreamConnection& connection, std::string_view url, std::string_view agent,
                 std::stop_token stop, std::vector<std::uint8_t>& reply) {
    const TStreamRequest request = BuildStreamRequest(url, agent);
    if (request.Host.empty() ||
        !connection.Connect(request.Host, request.Port, request.Tls, stop)) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(request.Text.data());
    if (!connection.Send({bytes, request.Text.size()})) {
        return false;
    }
    const std::int32_t got = connection.ReceivePacket(reply, kReplyTimeoutMs);
    if (got <= 0) {
        return false;
    }
    reply.resize(static_cast<std::size_t>(got));
    return true;
}

} // namespace

TStreamRequest BuildStreamRequest(std::string_view url, std::string_view agent) {
    TStreamRequest request;
    std::string protocol, user, path, password;
    SplitUrl(url, protocol, user, path, request.Port, request.Host, password);
    request.Tls = EqualsNoCase(protocol, "https");
    if (request.Port.empty()) {
        request.Port = request.Tls ? "443" : "80";
    }
    // Built with push_back and appends: GCC 12 at -O3 warns falsely (-Wrestrict) about
    // assigning string literals here.
    if (path.empty()) {
        path.push_back('/');
    }
    std::string& text = request.Text;
    text.append("GET ");
    text += path;
    text += " HTTP/1.1\r\nRange: bytes=0-\r\nIcy-MetaData: 1\r\nUser-Agent: ";
    text += agent;
    text += "\r\nHost:";
    text += request.Host;
    text += "\r\n\r\n";
    return request;
}

bool ParseMp3Header(std::span<const std::uint8_t> b, TAudioInfo& info) {
    if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) {
        return false;
    }
    TAudioInfo out;
    switch ((b[1] >> 3) & 3) {
    case 0:
        out.MPEGVersion = TMPEGVersion::Version25;
        break;
    case 2:
        out.MPEGVersion = TMPEGVersion::Version2;
        break;
    case 3:
        out.MPEGVersion = TMPEGVersion::Version1;
        break;
    default:
        return false;
    }
    if (((b[1] >> 1) & 3) != 1) {
        return false; // only Layer III is recorded
    }
    out.MPEGLayer = TMPEGLayer::Layer3;
    const bool mpeg1 = out.MPEGVersion == TMPEGVersion::Version1;
    const std::uint32_t kbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[b[2] >> 4];
    out.BytesPerSec = kbps * 125;
    if (out.BytesPerSec == 0) {
        return false;
    }
    const std::uint32_t rateIndex = (b[2] >> 2) & 3;
    if (rateIndex == 3) {
        return false;
    }
    constexpr std::array<std::uint32_t, 3> kRates1 = {44100, 48000, 32000};
    out.Samplerate = kRates1[rateIndex];
    if (out.MPEGVersion == TMPEGVersion::Version2) {
        out.Samplerate /= 2;
    } else if (out.MPEGVersion == TMPEGVersion::Version25) {
        out.Samplerate /= 4;
    }
    out.MPEGMode = static_cast<TMPEGAudioMode>(b[3] >> 6);
    out.Channels = out.MPEGMode == TMPEGAudioMode::amMono ? 1 : 2;
    out.SamplesPerFrame = mpeg1 ? 1152 : 576;
    out.FrameSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(out.SamplesPerFrame) *
                                              out.BytesPerSec / out.Samplerate) +
                    ((b[2] >> 1) & 1);
    out.AudioType = TAudioType::atMP3;
    info = out;
    return true;
}

bool ParseAdtsHeader(std::span<const std::uint8_t> b, TAudioInfo& info) {
    if (b.size() < 7 || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) {
        return false;
    }
    TAudioInfo out;
    out.Samplerate = kAdtsRates[(b[2] >> 2) & 15];
    if (out.Samplerate == 0) {
        return false;
    }
    const std::uint32_t config = ((b[2] & 1U) << 2) | (b[3] >> 6);
    out.Channels = config;
    out.FrameSize = static_cast<std::int32_t>(
        ((b[3] & 3U) << 11) | (static_cast<std::uint32_t>(b[4]) << 3) | (b[5] >> 5));
    if (out.FrameSize <= 7) {
        return false;
    }
    if (config == 0) {
        out.MPEGMode = TMPEGAudioMode::amDualChannel;
        out.Channels = 2;
    } else if (config == 1) {
        out.MPEGMode = TMPEGAudioMode::amMono;
    } else {
        out.MPEGMode = TMPEGAudioMode::amStereo;
    }
    out.SamplesPerFrame = 1024;
    // Rounded to the nearest integer, halves to even.
    out.BytesPerSec = static_cast<std::uint32_t>(
        std::nearbyint(static_cast<double>(out.FrameSize) * out.Samplerate / 1024.0));
    out.AudioType = TAudioType::atAAC;
    info = out;
    return true;
}

void ParseIcyHeaders(std::string_view block, TICYData& data) {
    std::string text(block);
    std::replace(text.begin(), text.end(), ':', '=');
    for (const std::string_view line : TLines(text)) {
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view name = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (EqualsNoCase(name, "content-type")) {
            if (data.Content.empty()) {
                data.Content = LowerText(TrimBlanks(value));
            }
        } else if (EqualsNoCase(name, "icy-genre")) {
            data.Genre = value;
        } else if (EqualsNoCase(name, "icy-metaint")) {
            std::string_view digits = value;
            while (!digits.empty() && IsBlank(digits.front())) {
                digits.remove_prefix(1);
            }
            std::int32_t number = 0;
            const auto [end2, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), number);
            const bool whole =
                error == std::errc() &&
                TrimBlanks(digits.substr(static_cast<std::size_t>(end2 - digits.data()))).empty();
            // A negative or absurd interval is no interval: metadata would otherwise be
            // delivered as audio or never found.
            data.MetaInterVal = (whole && number > 0) ? number : 0;
        } else if (EqualsNoCase(name, "icy-description")) {
            data.Description = value;
        } else if (EqualsNoCase(name, "icy-name")) {
            data.Station = value;
        } else if (EqualsNoCase(name, "icy-url")) {
            data.StationUrl = value;
        }
    }
}

std::string ExtractMetaValue(std::string_view text, std::string_view key) {
    return std::string(IcyMetaValue(text, key));
}

std::int32_t ReplyStatus(std::string_view reply) {
    const auto blank = reply.find(' ');
    if (blank == std::string_view::npos) {
        return -1;
    }
    const std::string_view code = reply.substr(blank + 1, 3);
    std::int32_t status = 0;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
    if (error != std::errc() || end != code.data() + code.size() || code.size() != 3) {
        return -1;
    }
    return status;
}

std::optional<std::string> ReplyLocation(std::string_view reply, std::string_view from) {
    const std::string lower = LowerText(reply);
    const auto at = lower.find("location:");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::string_view value = reply.substr(at + 9);
    value = TrimBlanks(value.substr(0, value.find('\r')));
    std::string target(value);
    if (!HasScheme(target) && target.starts_with('/')) {
        // A path on the same server: keep scheme, host and port of the address it came from.
        const auto scheme = from.find("://");
        const auto pathStart =
            scheme == std::string_view::npos ? std::string_view::npos : from.find('/', scheme + 3);
        target = std::string(from.substr(0, pathStart)) + target;
    }
    return target;
}

std::optional<std::string> ResolvePlaylistText(std::string_view text, std::string_view baseUrl) {
    for (TPlaylistEntry& entry : ReadPlaylist(text, {.BaseUrl = baseUrl, .Name = baseUrl})) {
        if (StartsWithNoCase(entry.Url, "http://") || StartsWithNoCase(entry.Url, "https://")) {
            return std::move(entry.Url);
        }
    }
    return std::nullopt;
}

namespace {

std::optional<std::string> ResolvePlaylist(std::string_view url, std::stop_token stop) {
    try {
        return ResolvePlaylistText(
            DownloadText(url, kReplyTimeoutMs, kMaxPlaylistDownloadBytes, std::move(stop)), url);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> ResolveM3U(std::string_view url, std::stop_token stop) {
    return ResolvePlaylist(url, std::move(stop));
}

std::optional<std::string> ResolvePLS(std::string_view url, std::stop_token stop) {
    return ResolvePlaylist(url, std::move(stop));
}

std::string GetContentType(std::string_view url, std::stop_token stop) {
    std::string current(url);
    for (std::int32_t round = 0; round < kMaxRequests; ++round) {
        auto connection = CreateStreamConnection();
        if (!connection) {
            return {};
        }
        std::vector<std::uint8_t> reply(kStreamBufferSize);
        if (stop.stop_requested() || !RequestOnce(*connection, current, kProbeAgent, stop, reply)) {
            return {};
        }
        const std::string_view text = AsText(reply);
        const std::int32_t status = ReplyStatus(text);
        if (status < 200 || status >= 400) {
            return {};
        }
        std::optional<std::string> location;
        if (status == 201 || status >= 300) {
            location = ReplyLocation(text, current);
        }
        if (!location) {
            const auto at = LowerText(text).find("content-type:");
            if (at == std::string::npos) {
                return {};
            }
            std::string_view value = text.substr(at + 13);
            return std::string(TrimBlanks(value.substr(0, value.find('\r'))));
        }
        current = *location;
    }
    return {};
}

bool HasWindowsMediaScheme(std::string_view url) {
    const std::string lower = LowerText(url);
    for (const std::string_view scheme : {"rtsp://", "mms://", "mmsh://", "mmsu://"}) {
        if (lower.find(scheme) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool IsWindowsMediaSource(std::string_view url) {
    return HasWindowsMediaScheme(url) || GetContentType(url).find("ms-asf") != std::string::npos;
}

TShoutcastStream::TShoutcastStream(std::string url, TDataCallback callback, bool ownThread)
    : TBaseStream(std::move(url), std::move(callback)), FBuffer(kStreamBufferSize) {
    if (ownThread) {
        StartThread();
    }
}

TShoutcastStream::~TShoutcastStream() {
    StopThread();
}

std::string TShoutcastStream::GetStreamTitle() {
    std::string title;
    {
        std::lock_guard guard(FLock);
        title = FStreamTitle;
    }
    FUpdated = false;
    return title;
}

std::string TShoutcastStream::GetStreamURL() {
    std::lock_guard guard(FLock);
    return FStreamURL;
}

TAudioType TShoutcastStream::GetAudioType() const {
    std::lock_guard guard(FLock);
    return FAudioInfo.AudioType;
}

TAudioInfo TShoutcastStream::AudioInfo() const {
    std::lock_guard guard(FLock);
    return FAudioInfo;
}

TICYData TShoutcastStream::ICYData() const {
    std::lock_guard guard(FLock);
    return FICYData;
}

bool TShoutcastStream::OpenStream(std::string url, std::stop_token stop) {
    if (!FSocket) {
        FSocket = CreateStreamConnection();
        if (!FSocket) {
            return false;
        }
    }
    for (std::int32_t round = 0; round < kMaxRequests; ++round) {
        std::vector<std::uint8_t> reply(kStreamBufferSize);
        if (!RequestOnce(*FSocket, url, kStreamAgent, stop, reply)) {
            return false;
        }
        const std::string_view text = AsText(reply);
        const std::int32_t status = ReplyStatus(text);
        if (status < 200 || status >= 400) {
            return false;
        }
        std::optional<std::string> location;
        if (status == 201 || status >= 300) {
            location = ReplyLocation(text, url);
        }
        if (!location) {
            FBufPos = std::min(reply.size(), FBuffer.size());
            std::copy_n(reply.begin(), FBufPos, FBuffer.begin());
            return true;
        }
        url = *location;
    }
    return false; // a third redirect
}

void TShoutcastStream::FillBuffer(std::size_t n) {
    n = std::min(n, FBuffer.size() - FBufPos);
    if (n == 0 || !FSocket) {
        return;
    }
    // Whatever else has arrived comes along: the next metadata block and audio then need no
    // call of their own.
    FBufPos += FSocket->ReceiveAtLeast(std::span(FBuffer).subspan(FBufPos), n, FReadTimeout);
}

std::size_t TShoutcastStream::EnsureBuffered(std::size_t n) {
    if (n > FBufPos) {
        FillBuffer(n - FBufPos);
    }
    return FBufPos;
}

void TShoutcastStream::DiscardBuffered(std::size_t n) {
    n = std::min(n, FBufPos);
    std::copy(FBuffer.begin() + static_cast<std::ptrdiff_t>(n),
              FBuffer.begin() + static_cast<std::ptrdiff_t>(FBufPos), FBuffer.begin());
    FBufPos -= n;
}

bool TShoutcastStream::ReadHeaders() {
    FReadTimeout = kHeaderReadTimeoutMs;
    TICYData data;
    for (std::size_t round = 0; round < kHeaderRounds; ++round) {
        EnsureBuffered(FBufPos + kHeaderStep);
        if (FBufPos == 0) {
            continue;
        }
        const std::string_view text = AsText(std::span(FBuffer).first(FBufPos));
        const auto end = text.find("\r\n\r\n");
        if (end != std::string_view::npos) {
            ParseIcyHeaders(DecodeReplyText(text.substr(0, end)), data);
            DiscardBuffered(end + 4);
            break;
        }
    }
    {
        std::lock_guard guard(FLock);
        FICYData = data;
    }
    const bool found = FindMp3Sync() || FindAdtsSync();
    if (FICYData.MetaInterVal == 0) {
        FMetaCount = -1;
        FTitleKnown = true;
    }
    return found;
}

bool TShoutcastStream::FindMp3Sync() {
    return FindSync(false);
}
bool TShoutcastStream::FindAdtsSync() {
    return FindSync(true);
}

bool TShoutcastStream::FindSync(bool adts) {
    const std::size_t headerSize = adts ? 7 : 4;
    const std::size_t metaInt = static_cast<std::size_t>(FICYData.MetaInterVal);
    // With metadata the search stays within the first block's search bytes, however much was
    // read ahead.
    const std::size_t search = std::min(adts ? kAdtsSearchBytes : kMp3SearchBytes, metaInt);
    const std::size_t n = metaInt > 0 ? std::min(EnsureBuffered(search), search) : FBufPos;
    if (n < headerSize) {
        return false;
    }
    auto parse = [adts](std::span<const std::uint8_t> at, TAudioInfo& info) {
        return adts ? ParseAdtsHeader(at, info) : ParseMp3Header(at, info);
    };
    // With metadata, a frame can only start before the first metadata block.
    const std::size_t last = metaInt > 0 ? std::min(n - headerSize, metaInt - 1) : n - headerSize;
    for (std::size_t k = 0; k <= last; ++k) {
        const std::uint8_t next = FBuffer[k + 1];
        if (FBuffer[k] != 0xFF || (adts ? (next & 0xF6) != 0xF0 : next < 0xE0)) {
            continue;
        }
        TAudioInfo info;
        if (!parse(std::span(FBuffer).subspan(k, headerSize), info)) {
            continue;
        }
        const std::size_t a = k + static_cast<std::size_t>(info.FrameSize) + headerSize;
        const std::size_t want = metaInt > 0 ? std::min(a, metaInt) : a;
        bool accept = EnsureBuffered(want) < a;
        if (!accept) {
            TAudioInfo second;
            const std::size_t at = k + static_cast<std::size_t>(info.FrameSize);
            accept = at + headerSize <= FBufPos &&
                     parse(std::span(FBuffer).subspan(at, headerSize), second) &&
                     second.Samplerate == info.Samplerate && second.Channels == info.Channels &&
                     (adts || second.BytesPerSec == info.BytesPerSec);
        }
        if (accept) {
            {
                std::lock_guard guard(FLock);
                FAudioInfo = info;
            }
            DiscardBuffered(k);
            FMetaCount = FICYData.MetaInterVal - static_cast<std::int32_t>(k);
            return true;
        }
    }
    return false;
}

bool TShoutcastStream::ReadMetaBlock() {
    if (EnsureBuffered(1) == 0) {
        return false;
    }
    const std::size_t length = std::size_t{FBuffer[0]} * 16 + 1;
    if (EnsureBuffered(length) < length) {
        return false;
    }
    if (length > 1) {
        std::string_view raw = AsText(std::span(FBuffer).subspan(1, length - 1));
        raw = raw.substr(0, raw.find('\0'));
        const std::string text = DecodeReplyText(raw);
        std::string title = ExtractMetaValue(text, "StreamTitle");
        std::string url = ExtractMetaValue(text, "StreamUrl");
        std::lock_guard guard(FLock);
        if (title != FStreamTitle || url != FStreamURL) {
            FStreamTitle = std::move(title);
            FStreamURL = std::move(url);
            FUpdated = true;
        }
    }
    FTitleKnown = true;
    DiscardBuffered(length);
    return true;
}

void TShoutcastStream::Execute(std::stop_token stop) {
    const std::string ext = LowerText(UrlExtension(FUrl));
    std::string target = FUrl;
    // A .m3u8 address may serve a plain list; an HLS one resolves to nothing and is opened as
    // it is.
    if (ext == ".m3u" || ext == ".m3u8") {
        if (auto resolved = ResolveM3U(FUrl, stop)) {
            target = *resolved;
        }
    } else if (ext == ".pls") {
        if (auto resolved = ResolvePLS(FUrl, stop)) {
            target = *resolved;
        }
    }
    bool connected = !stop.stop_requested() && OpenStream(target, stop);
    if (connected) {
        connected = ReadHeaders();
    }
    if (!connected) {
        return;
    }
    FReadTimeout = kStreamReadTimeoutMs;
    MarkData();
    FConnected = true;

    while (!stop.stop_requested()) {
        std::size_t chunk = kMaxChunk;
        if (FMetaCount >= 0) {
            if (FMetaCount == 0 && ReadMetaBlock()) {
                FMetaCount = FICYData.MetaInterVal;
            }
            chunk = std::min<std::size_t>(kMaxChunk, static_cast<std::size_t>(FMetaCount));
        }
        const std::size_t got = EnsureBuffered(chunk);
        chunk = std::min(chunk, got);
        if (chunk > 0) {
            {
                std::lock_guard guard(FLock);
                if (FCallback) {
                    FCallback(FBuffer.data(), static_cast<std::int32_t>(chunk));
                }
            }
            MarkData();
            DiscardBuffered(chunk);
            if (FMetaCount >= 0) {
                FMetaCount -= static_cast<std::int32_t>(chunk);
            }
            continue;
        }
        if (!FSocket || FSocket->Closed()) {
            return; // ended: the owner replaces the source
        }
        SleepUnlessStopped(stop, kIdleSleep);
    }
}
