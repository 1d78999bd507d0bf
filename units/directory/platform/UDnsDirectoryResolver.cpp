/*
 * Finds the directory's API server names through DNS. It first asks the system resolver for the
 * kDirectoryServiceRecord SRV record and parses the raw answer itself in SrvTargets. If that
 * yields no names, it resolves kDirectoryRoundRobinName and looks up the reverse name of each
 * address. Read16 and ReadName share one moving offset through the packet and return false instead
 * of reading past its end, and parsing then stops with what it has.
 */
#include "directory/platform/UDnsDirectoryResolver.h"

#include <algorithm>
#include <arpa/nameser.h>
#include <array>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

namespace {

constexpr int kSrvType = 33;
// Caps both the SRV targets and the reverse names.
constexpr int kMaxServers = 32;

// Reads a 16-bit big-endian value; false past the end.
bool Read16(const unsigned char* answer, int length, int& at, int& value) {
    if (at + 2 > length) {
        return false;
    }
    value = (answer[at] << 8) | answer[at + 1];
    at += 2;
    return true;
}

// Skips (or reads into name) a compressed domain name; false when it is malformed.
bool ReadName(const unsigned char* answer, int length, int& at, std::string* name) {
    std::array<char, NS_MAXDNAME> buffer{};
    // dn_expand returns the bytes the name takes in the packet, which can be fewer than the
    // expanded text when compression pointers are used, so at moves by the wire length.
    const int used = dn_expand(answer, answer + length, answer + at, buffer.data(),
                               static_cast<int>(buffer.size()));
    if (used < 0) {
        return false;
    }
    at += used;
    if (name != nullptr) {
        *name = buffer.data();
    }
    return true;
}

std::vector<std::string> ReverseNames() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string host(kDirectoryRoundRobinName);
    // AF_UNSPEC can return IPv4 and IPv6 entries for the same host, and nothing removes repeated
    // names.
    if (getaddrinfo(host.c_str(), "443", &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    // Frees the address list on every return path.
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, &freeaddrinfo);
    std::vector<std::string> names;
    for (const addrinfo* entry = found; entry != nullptr && names.size() < kMaxServers;
         entry = entry->ai_next) {
        std::array<char, NI_MAXHOST> name{};
        // NI_NAMEREQD makes addresses without a reverse name fail, so they are skipped rather than
        // added as numeric text.
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, name.data(),
                        static_cast<socklen_t>(name.size()), nullptr, 0, NI_NAMEREQD) == 0) {
            names.emplace_back(name.data());
        }
    }
    return names;
}

} // namespace

std::vector<std::string> SrvTargets(const unsigned char* answer, int length) {
    std::vector<std::string> targets;
    // 12 bytes is the DNS header; bytes 4-5 hold the question count and 6-7 the answer count.
    if (answer == nullptr || length < 12) {
        return targets;
    }
    const int questions = (answer[4] << 8) | answer[5];
    const int answers = (answer[6] << 8) | answer[7];
    int at = 12;
    for (int i = 0; i < questions; ++i) {
        if (!ReadName(answer, length, at, nullptr) || at + 4 > length) {
            return targets;
        }
        // Skips the question's type and class, two bytes each.
        at += 4;
    }
    // Only the answer section is walked; authority and additional records are never reached.
    for (int i = 0; i < answers && static_cast<int>(targets.size()) < kMaxServers; ++i) {
        int type = 0;
        int klass = 0;
        int dataLength = 0;
        if (!ReadName(answer, length, at, nullptr) || !Read16(answer, length, at, type) ||
            !Read16(answer, length, at, klass) || at + 4 > length) {
            return targets;
        }
        at += 4; // time to live
        if (!Read16(answer, length, at, dataLength) || at + dataLength > length) {
            return targets;
        }
        const int next = at + dataLength;
        // SRV data is priority, weight and port (two bytes each) and then the target. The
        // condition > 6 asks for at least one target byte, and target <= next refuses a name that
        // runs past its record.
        if (type == kSrvType && dataLength > 6) {
            int target = at + 6; // priority, weight, port
            std::string name;
            if (ReadName(answer, length, target, &name) && target <= next && !name.empty()) {
                targets.push_back(name);
            }
        }
        // Every record is left by its data length, so records of other types are passed over.
        at = next;
    }
    return targets;
}

std::vector<std::string> TDnsDirectoryResolver::ApiServers() {
    std::array<unsigned char, 8192> answer{};
    const std::string record(kDirectoryServiceRecord);
    const int length =
        res_query(record.c_str(), C_IN, kSrvType, answer.data(), static_cast<int>(answer.size()));
    std::vector<std::string> names =
        length > 0 ? SrvTargets(answer.data(), std::min(length, static_cast<int>(answer.size())))
                   : std::vector<std::string>{};
    if (names.empty()) {
        names = ReverseNames();
    }
    return names;
}
