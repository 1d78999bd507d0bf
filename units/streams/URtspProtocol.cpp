#include "streams/URtspProtocol.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>

#include "core/UBase64.h"
#include "core/UStrings.h"

namespace {

std::string_view Trim(std::string_view text) {
    return TrimBlanks(text);
}

// Leading decimal digits (after blanks) as a number; nullopt when there are none or it
// overflows.
std::optional<std::int64_t> LeadingInteger(std::string_view text) {
    text = Trim(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    return value;
}

std::int32_t ClampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The value of a header line: from the first non-blank character after its first ":".
std::string_view HeaderValue(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    return value;
}

bool ContainsNoCase(std::string_view text, std::string_view key) {
    return LowerText(text).find(LowerText(key)) != std::string::npos;
}

} // namespace

void DecodeStatus(std::string_view line, std::uint32_t& code, std::string& text) {
    const auto blank = line.find(' ');
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view{} : Trim(line.substr(blank + 1));
    const auto split = rest.find(' ');
    const auto number = LeadingInteger(rest.substr(0, split));
    code = number && *number >= 0 && *number <= 999 ? static_cast<std::uint32_t>(*number) : 0;
    text = split == std::string_view::npos ? std::string() : std::string(Trim(rest.substr(split)));
}

std::vector<std::string> BuildRtspRequest(std::string_view method, std::string_view url,
                                          std::int32_t cSeq, std::string_view session,
                                          std::string_view userAgent, std::size_t bodySize,
                                          const std::vector<std::string>& callerHeaders) {
    std::string requestLine;
    for (const char c : method) {
        requestLine += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    requestLine += ' ';
    requestLine += url;
    requestLine += " RTSP/1.0";
    std::vector<std::string> lines{requestLine};
    if (cSeq > 0) {
        lines.push_back("CSeq: " + std::to_string(cSeq));
    }
    if (!session.empty()) {
        lines.push_back("Session: " + std::string(session));
    }
    if (!userAgent.empty()) {
        lines.push_back("User-Agent: " + std::string(userAgent));
    }
    if (bodySize > 0) {
        lines.push_back("Content-Length: " + std::to_string(bodySize));
    }
    lines.insert(lines.end(), callerHeaders.begin(), callerHeaders.end());
    if (!lines.back().empty()) {
        lines.emplace_back();
    }
    // A line break inside a value would start a header of its own: make it a blank.
    for (auto& line : lines) {
        std::replace_if(
            line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    }
    return lines;
}

std::vector<std::string> FoldHeaderLines(const std::vector<std::string>& lines) {
    std::vector<std::string> folded;
    for (const auto& raw : lines) {
        std::string line = raw;
        std::replace(line.begin(), line.end(), '\t', ' ');
        const bool continues = !folded.empty() && !line.empty() &&
                               (line.front() == ' ' || line.front() == '"' || line.front() == ':' ||
                                line.front() == '=');
        if (continues) {
            folded.back() += ' ';
            folded.back() += Trim(line);
            if (folded.back().size() > kRtspMaxLine) {
                folded.back().resize(kRtspMaxLine);
            }
        } else {
            folded.push_back(std::move(line));
        }
    }
    return folded;
}

std::int64_t ApplyReplyHeaders(const std::vector<std::string>& lines, TRtspSessionState& state) {
    std::int64_t bodyLength = 0;
    for (const auto& line : lines) {
        if (line.find(':') == std::string::npos) {
            continue;
        }
        const std::string_view value = HeaderValue(line);
        if (ContainsNoCase(line, "CSeq:")) {
            state.CSeq = ClampToInt32(LeadingInteger(value).value_or(0));
        } else if (ContainsNoCase(line, "Session:")) {
            std::string_view session = value;
            const auto timeout = LowerText(session).find(";timeout=");
            if (timeout != std::string::npos) {
                const auto seconds = LeadingInteger(session.substr(timeout + 9));
                state.RTSPTimeOut = ClampToInt32(seconds.value_or(10));
                session = session.substr(0, timeout);
            }
            state.Session = std::string(Trim(session));
        } else if (ContainsNoCase(line, "Public:")) {
            state.PublicOptions = std::string(value);
        } else if (ContainsNoCase(line, "Content-Length:")) {
            bodyLength = LeadingInteger(value).value_or(-1);
        } else if (ContainsNoCase(line, "com.ses.streamID:")) {
            state.StreamID = std::string(value);
        } else if (ContainsNoCase(line, "Transport:")) {
            state.Transport = std::string(value);
        } else if (ContainsNoCase(line, "Server:")) {
            state.Server = std::string(value);
        }
    }
    return bodyLength;
}

TAsfDescription ParseAsfDescription(std::string_view sdp) {
    TAsfDescription description;
    std::size_t start = 0;
    while (start < sdp.size()) {
        auto end = sdp.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = sdp.size();
        }
        const std::string_view line = sdp.substr(start, end - start);
        start = end + 1;
        if (line.find("control:audio") != std::string_view::npos) {
            description.HasAudio = true;
        } else if (line.find("control:video") != std::string_view::npos) {
            description.HasVideo = true;
        } else if (line.find("maxps") != std::string_view::npos) {
            const auto colon = line.find(':');
            const auto size = colon == std::string_view::npos
                                  ? std::nullopt
                                  : LeadingInteger(line.substr(colon + 1));
            // A packet size the server cannot mean would make every packet huge or tiny.
            description.MaxPacketSize = size && *size > 0 && *size <= kAsfMaxPacketSize
                                            ? static_cast<std::uint32_t>(*size)
                                            : kAsfDefaultPacketSize;
        } else if (const auto base64 = line.find("asfv1;base64,");
                   base64 != std::string_view::npos) {
            auto header = Base64Decode(Trim(line.substr(base64 + 13)));
            description.AsfHeader = header ? std::move(*header) : std::vector<std::uint8_t>{};
        }
    }
    const TAsfFileProperties properties = ReadAsfFileProperties(description.AsfHeader);
    if (properties.PacketSize != 0) {
        description.MaxPacketSize = properties.PacketSize;
    }
    description.MaxBitRate = properties.MaxBitRate;
    return description;
}

TAsfFileProperties ReadAsfFileProperties(std::span<const std::uint8_t> header) {
    // {75B22630-668E-11CF-A6D9-00AA0062CE6C} and {8CABDCA1-A947-11CF-8EE4-00C00C205365} as
    // stored.
    static constexpr std::uint8_t kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66,
                                                       0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA,
                                                       0x00, 0x62, 0xCE, 0x6C};
    static constexpr std::uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9,
                                                         0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0,
                                                         0x0C, 0x20, 0x53, 0x65};
    const auto little = [&header](std::size_t at, int bytes) {
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value = (value << 8) | header[at + static_cast<std::size_t>(i)];
        }
        return value;
    };
    constexpr std::size_t kHeaderObjectSize = 30; // GUID, size, object count, two reserved
    if (header.size() < kHeaderObjectSize ||
        !std::equal(std::begin(kHeaderObject), std::end(kHeaderObject), header.begin())) {
        return {};
    }
    std::size_t at = kHeaderObjectSize;
    while (at + 24 <= header.size()) {
        const std::uint64_t size = little(at + 16, 8);
        if (size < 24 || size > header.size() - at) {
            return {};
        }
        if (std::equal(std::begin(kFileProperties), std::end(kFileProperties),
                       header.begin() + static_cast<std::ptrdiff_t>(at))) {
            if (size < 104) {
                return {};
            }
            TAsfFileProperties properties;
            const auto minimum = static_cast<std::uint32_t>(little(at + 92, 4));
            const auto maximum = static_cast<std::uint32_t>(little(at + 96, 4));
            if (minimum == maximum && minimum > 0 && minimum <= kAsfMaxPacketSize) {
                properties.PacketSize = minimum;
            }
            properties.MaxBitRate = static_cast<std::uint32_t>(little(at + 100, 4));
            return properties;
        }
        at += static_cast<std::size_t>(size);
    }
    return {};
}

std::string RtspPresentationUrl(std::string_view url) {
    std::string result(url.substr(0, url.find('?')));
    const auto scheme = result.find("://");
    if (scheme != std::string::npos) {
        result = "rtsp" + result.substr(scheme);
    }
    return result;
}

TRtpAsfReassembler::TRtpAsfReassembler(std::uint32_t packetSize)
    : FPacketSize(packetSize > 0 && packetSize <= kAsfMaxPacketSize ? packetSize
                                                                    : kAsfDefaultPacketSize) {
    FPending.reserve(FPacketSize);
}

void TRtpAsfReassembler::Feed(std::span<const std::uint8_t> datagram, const TDeliver& deliver) {
    if (datagram.size() < 12) {
        ++FDropped;
        return;
    }
    const std::size_t headerLength = 12 + 4 * static_cast<std::size_t>(datagram[0] & 0x0F);
    if (headerLength > datagram.size()) {
        ++FDropped;
        return;
    }
    const std::uint8_t payloadType = datagram[1] & 0x7F;
    const bool marker = datagram[1] > 0x80;
    const auto payload = datagram.subspan(headerLength);
    if (payloadType != 96) {
        if (!payload.empty() && deliver) {
            deliver(payload);
        }
        return;
    }
    if (payload.empty() || AsfPayloadHeaderLength(payload[0]) > payload.size()) {
        ++FDropped;
        return;
    }
    const auto fragment = payload.subspan(AsfPayloadHeaderLength(payload[0]));
    if (FOverflowed || FPending.size() + fragment.size() > FPacketSize) {
        // More than a packet holds: drop it whole and start again after its marker.
        FPending.clear();
        FOverflowed = !marker;
        ++FDropped;
        return;
    }
    FPending.insert(FPending.end(), fragment.begin(), fragment.end());
    if (!marker) {
        return;
    }
    if (FPending.size() < FPacketSize) {
        FPending.resize(FPacketSize, 0);
    }
    if (deliver) {
        deliver(FPending);
    }
    FPending.clear();
}
