/*
 * Reassembles MOT objects from X-PAD data groups. DataGroup strips the data-group and session
 * headers, then AddSegment files each segment under its transport id as a header or body part.
 * TryComplete parses the header once it is whole, and hands the object to FOnObject once the body
 * also matches the declared size. Any contradiction erases the whole object in progress through
 * Drop, and KeepWithinLimits evicts the least recently touched objects by Age. DataGroup takes
 * FLock before AddSegment, so AddSegment, TryComplete, Drop and KeepWithinLimits run with it held.
 */
#include "dab/UMotDecoder.h"

#include <algorithm>

namespace {

// Data-group types DataGroup accepts; every other type is ignored.
constexpr std::uint8_t kTypeHeader = 3;
constexpr std::uint8_t kTypeBody = 4;
// Header-extension parameter id whose data, after its first byte, becomes ContentName.
constexpr std::uint8_t kParamContentName = 0x0C;

} // namespace

// Needs the JPEG start marker FF D8 as well as type 2, subtype 1.
bool TMotObject::IsJpeg() const {
    return ContentType == 2 && ContentSubType == 1 && Body.size() > 3 && Body[0] == 0xFF &&
           Body[1] == 0xD8;
}

bool TMotObject::IsPng() const {
    // PNG signature; the body must be longer than these 8 bytes.
    static constexpr std::uint8_t kMagic[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return ContentType == 2 && ContentSubType == 3 && Body.size() > sizeof(kMagic) &&
           std::equal(std::begin(kMagic), std::end(kMagic), Body.begin());
}

// Reads the 7-byte core (28-bit body size, 13-bit header size, 6-bit type, 9-bit subtype), then
// walks the extension parameters up to the declared header size; bytes past it are ignored.
bool ParseMotHeader(std::span<const std::uint8_t> header, TMotObject& object,
                    std::uint32_t& bodySize) {
    if (header.size() < 7) {
        return false;
    }
    // Example: 00 00 10 0x gives bodySize 0x10 << 4 = 256.
    bodySize = (static_cast<std::uint32_t>(header[0]) << 20) |
               (static_cast<std::uint32_t>(header[1]) << 12) |
               (static_cast<std::uint32_t>(header[2]) << 4) | (header[3] >> 4);
    // The 13-bit size takes the low nibble of byte 3, byte 4 and the top bit of byte 5; for
    // example 00 0C 0x gives 24.
    const std::size_t headerSize = ((header[3] & 0x0F) << 9) | (header[4] << 1) | (header[5] >> 7);
    object.ContentType = static_cast<std::uint8_t>((header[5] >> 1) & 0x3F);
    object.ContentSubType = static_cast<std::uint16_t>(((header[5] & 1) << 8) | header[6]);
    // The core fields are written to object and bodySize before this check, so they change even
    // when false is returned.
    if (headerSize < 7 || headerSize > header.size()) {
        return false;
    }
    std::size_t at = 7;
    while (at < headerSize) {
        // PLI 0, 1 and 2 mean 0, 1 or 4 data bytes. PLI 3 has a length indicator: one byte with 7
        // bits, or two bytes with 15 bits when its top bit is set.
        const std::uint8_t pli = header[at] >> 6;
        const std::uint8_t id = header[at] & 0x3F;
        ++at;
        std::size_t length = 0;
        switch (pli) {
        case 0:
            length = 0;
            break;
        case 1:
            length = 1;
            break;
        case 2:
            length = 4;
            break;
        default:
            if (at >= headerSize) {
                return false;
            }
            if ((header[at] & 0x80) != 0) {
                if (at + 1 >= headerSize) {
                    return false;
                }
                length = ((header[at] & 0x7F) << 8) | header[at + 1];
                at += 2;
            } else {
                length = header[at] & 0x7F;
                ++at;
            }
            break;
        }
        // Every branch leaves at no greater than headerSize, so headerSize - at cannot wrap; the
        // parameter must end inside the header.
        if (length > headerSize - at) {
            return false;
        }
        // A name parameter of length 1 holds only the charset byte and gives an empty name.
        if (id == kParamContentName && length >= 1) {
            // The first byte is the character set; the name follows.
            object.ContentName.assign(header.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                      header.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        at += length;
    }
    return true;
}

std::size_t TMotDecoder::TParts::Bytes() const {
    std::size_t total = 0;
    // Each segment number is a map key, so a repeated segment is counted once.
    for (const auto& [number, data] : Segments) {
        total += data.size();
    }
    return total;
}

// The keys are unique and ordered, so Last + 1 keys with Last as the highest means every number
// 0..Last is present; for example Last 2 with keys {0, 1, 2}.
bool TMotDecoder::TParts::Complete() const {
    return Last >= 0 && Segments.size() == static_cast<std::size_t>(Last) + 1 &&
           Segments.rbegin()->first == Last;
}

std::vector<std::uint8_t> TMotDecoder::TParts::Join() const {
    std::vector<std::uint8_t> joined;
    joined.reserve(Bytes());
    // std::map iterates in ascending segment number, so the parts join in order.
    for (const auto& [number, data] : Segments) {
        joined.insert(joined.end(), data.begin(), data.end());
    }
    return joined;
}

// The processor argument is unused; every object in progress is discarded.
void TMotDecoder::Reset(TPADProcessor&) {
    std::lock_guard lock(FLock);
    FObjects.clear();
}

void TMotDecoder::Release() {
    std::lock_guard lock(FLock);
    FObjects.clear();
}

std::size_t TMotDecoder::Buffered() const {
    std::lock_guard lock(FLock);
    std::size_t total = 0;
    for (const auto& [id, object] : FObjects) {
        total += object.Header.Bytes() + object.Body.Bytes();
    }
    return total;
}

void TMotDecoder::DataGroup(std::uint8_t appType, std::span<const std::uint8_t> group) {
    if (appType != 12 || group.size() < 2) {
        return;
    }
    const bool extension = (group[0] & 0x80) != 0;
    const bool crc = (group[0] & 0x40) != 0;
    const bool segmented = (group[0] & 0x20) != 0;
    const bool userAccess = (group[0] & 0x10) != 0;
    const std::uint8_t type = group[0] & 0x0F;
    if (crc) {
        group = group.first(group.size() - 2); // checked by the PAD processor
    }
    // An extension field adds two bytes, so the segmentation field starts at offset 2 or 4.
    std::size_t at = 2 + (extension ? 2 : 0);
    if (type != kTypeHeader && type != kTypeBody) {
        return;
    }
    // Only segmented groups with a user-access field carry the segment number and transport id
    // that reassembly needs.
    if (!segmented || !userAccess || group.size() < at + 2) {
        return;
    }
    const bool last = (group[at] & 0x80) != 0;
    const auto number = static_cast<std::uint16_t>(((group[at] & 0x7F) << 8) | group[at + 1]);
    at += 2;
    if (group.size() < at + 1) {
        return;
    }
    const bool hasTransportId = (group[at] & 0x10) != 0;
    const std::size_t addressLength = group[at] & 0x0F;
    ++at;
    // Only the first two address bytes form the transport id; addressLength skips any further
    // ones.
    if (!hasTransportId || addressLength < 2 || group.size() < at + addressLength) {
        return;
    }
    const auto transportId = static_cast<std::uint16_t>((group[at] << 8) | group[at + 1]);
    at += addressLength;
    // Segment header: repetition count (3 bits), segment size (13 bits).
    if (group.size() < at + 2) {
        return;
    }
    // Example: bytes 20 40 give a size of 0x40 = 64 and ignore the repetition bits.
    const std::size_t size = ((group[at] & 0x1F) << 8) | group[at + 1];
    at += 2;
    if (group.size() - at != size) {
        return; // the segment does not fill its data group exactly: damaged
    }
    // Parsing above touches no shared state, so the lock is taken only here.
    std::lock_guard lock(FLock);
    AddSegment(transportId, type == kTypeHeader, last, number, group.subspan(at));
}

void TMotDecoder::AddSegment(std::uint16_t transportId, bool isHeader, bool last,
                             std::uint16_t number, std::span<const std::uint8_t> data) {
    // The operator[] below is not reached, so no empty entry is created for this id; any existing
    // one is erased.
    if (number >= kMaxSegments) {
        Drop(transportId);
        return;
    }
    // operator[] creates an empty object for a new id. The fresh Age marks it as the most recently
    // touched.
    auto& object = FObjects[transportId];
    object.Age = ++FCounter;
    TParts& parts = isHeader ? object.Header : object.Body;
    // Example: with Last 3 known, segment 5, or a second last-flagged segment numbered 2, drops
    // the object.
    if ((parts.Last >= 0 && number > parts.Last) ||
        (last && parts.Last >= 0 && number != parts.Last)) {
        Drop(transportId);
        return;
    }
    if (last) {
        parts.Last = number;
        // Segments numbered beyond a last one: the object contradicts itself.
        if (!parts.Segments.empty() && parts.Segments.rbegin()->first > number) {
            Drop(transportId);
            return;
        }
    }
    // A repeated segment replaces its earlier copy.
    parts.Segments[number].assign(data.begin(), data.end());
    if (object.Body.Bytes() > kMaxBodySize || object.Header.Bytes() > kMaxBodySize) {
        Drop(transportId);
        return;
    }
    // The id just extended is passed so it is never the one evicted.
    KeepWithinLimits(transportId);
    TryComplete(transportId);
}

void TMotDecoder::TryComplete(std::uint16_t transportId) {
    const auto found = FObjects.find(transportId);
    // The body size is known only from a complete header, so body checks wait for it.
    if (found == FObjects.end() || !found->second.Header.Complete()) {
        return;
    }
    TMotObject object;
    object.TransportId = transportId;
    std::uint32_t bodySize = 0;
    if (!ParseMotHeader(found->second.Header.Join(), object, bodySize) || bodySize > kMaxBodySize) {
        Drop(transportId);
        return;
    }
    const TParts& body = found->second.Body;
    // A body already larger than declared is dropped before it completes.
    if (body.Bytes() > bodySize) {
        Drop(transportId);
        return;
    }
    if (!body.Complete()) {
        return;
    }
    object.Body = body.Join();
    // The entry is erased before the size comparison, so a mismatched object is discarded too.
    FObjects.erase(found);
    if (object.Body.size() != bodySize) {
        return; // sizes contradict each other
    }
    if (FOnObject) {
        // FOnObject runs while FLock is held.
        FOnObject(std::move(object));
    }
}

void TMotDecoder::Drop(std::uint16_t transportId) {
    FObjects.erase(transportId);
}

void TMotDecoder::KeepWithinLimits(std::uint16_t keep) {
    const auto total = [this] {
        std::size_t bytes = 0;
        for (const auto& [id, object] : FObjects) {
            bytes += object.Header.Bytes() + object.Body.Bytes();
        }
        return bytes;
    };
    // The total is recomputed after each eviction. A lone object is never evicted, and its parts
    // are each capped at kMaxBodySize by AddSegment.
    while (FObjects.size() > 1 && (FObjects.size() > kMaxObjects || total() > kMaxBuffered)) {
        auto oldest = FObjects.end();
        for (auto it = FObjects.begin(); it != FObjects.end(); ++it) {
            if (it->first != keep &&
                (oldest == FObjects.end() || it->second.Age < oldest->second.Age)) {
                oldest = it;
            }
        }
        if (oldest == FObjects.end()) {
            break;
        }
        FObjects.erase(oldest);
    }
}
