// What an RTSP server sends: the reply lines (status, folded headers), the SDP description with
// its Base64 ASF header, and RTP datagrams of the ASF payload format. The first byte picks the
// part; the rest is split into units (lines or datagrams).

#include <string>
#include <vector>

#include "FuzzCommon.h"
#include "streams/URtspProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        std::vector<std::string> lines;
        for (const auto unit : SplitUnits(rest)) {
            lines.emplace_back(reinterpret_cast<const char*>(unit.data()), unit.size());
        }
        std::uint32_t code = 0;
        std::string text;
        if (!lines.empty()) {
            DecodeStatus(lines.front(), code, text);
        }
        TRtspSessionState state;
        (void)ApplyReplyHeaders(FoldHeaderLines(lines), state);
        break;
    }
    case 1: {
        const auto description = ParseAsfDescription(
            std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
        if (description.MaxPacketSize == 0 || description.MaxPacketSize > kAsfMaxPacketSize) {
            __builtin_trap(); // the packet size always stays within its bounds
        }
        Touch(description.AsfHeader);
        const TAsfFileProperties properties = ReadAsfFileProperties(rest);
        if (properties.PacketSize > kAsfMaxPacketSize) {
            __builtin_trap();
        }
        break;
    }
    default: {
        TRtpAsfReassembler reassembler(rest.empty() ? 1600 : 64 + rest[0] * 16);
        for (const auto datagram : SplitUnits(rest)) {
            reassembler.Feed(datagram, [](std::span<const std::uint8_t> packet) { Touch(packet); });
            if (reassembler.Pending() > 65000) {
                __builtin_trap(); // memory stays within one packet size
            }
        }
        break;
    }
    }
    return 0;
}
