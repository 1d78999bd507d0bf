/*
 * Extracts programme-associated data from audio frames. Parse finds the F-PAD and the X-PAD room
 * in a DAB+ or Layer II frame and reverses the X-PAD bytes. ProcessXPad splits them by contents
 * indicators, and Dispatch routes each subfield to dynamic-label assembly, to the stored
 * data-group length or to a per-application reassembly buffer. Complete label groups update the
 * label and its DL Plus tags; other data groups go to the MOT or Journaline decoder. Parsing state
 * carries from frame to frame without the lock; Description, DlPlus and DlPlusText read copies
 * written under FLock.
 */
#include "dab/UPadProcessor.h"

#include <algorithm>

#include "core/UCrc.h"
#include "dab/UDabLabel.h"

namespace {

// Largest label group: 2 prefix bytes, 16 characters and 2 CRC bytes.
constexpr std::size_t kDlsBufferSize = 20;
// The 14-bit length sent with application type 1 is at most 16383, so every announced length fits.
constexpr std::size_t kMotBufferSize = 16384;
// Bit rates in kbit/s by 4-bit index; indexes 0 and 15 give 0, which Parse rejects.
constexpr std::array<std::uint16_t, 16> kBitRateMpeg1 = {0,   32,  48,  56,  64,  80,  96,  112,
                                                         128, 160, 192, 224, 256, 320, 384, 0};
constexpr std::array<std::uint16_t, 16> kBitRateMpeg2 = {0,  8,  16, 24,  32,  40,  48,  56,
                                                         64, 80, 96, 112, 128, 144, 160, 0};
// Subfield length by the top three bits of a contents indicator; for example 0x6C gives index 3,
// 12 bytes, for application type 12.
constexpr std::array<std::uint8_t, 8> kSubfieldLength = {4, 6, 8, 12, 16, 24, 32, 48};
// The X-PAD of a Layer II frame cannot exceed the largest frame; longer rooms are cut.
constexpr std::size_t kMaxXPad = 2048;

} // namespace

TPADProcessor::TPADProcessor() {
    // Only types 2 and 12 get storage. Dispatch ignores other data-group types whose shared buffer
    // is empty.
    FAppBuffers[2].Buffer.assign(kDlsBufferSize, 0);
    FAppBuffers[12].Buffer.assign(kMotBufferSize, 0);
    for (auto& buffer : FAppBuffers) {
        buffer.InProgress = false;
        buffer.Expected = 0;
        buffer.Assembled = 0;
    }
    Clear();
}

TPADProcessor::~TPADProcessor() {
    // Each attached decoder is released when the processor goes away.
    for (const auto& decoder : {FMOTDecoder, FJournalineDecoder}) {
        if (decoder) {
            decoder->Release();
        }
    }
}

void TPADProcessor::SetMOTDecoder(std::shared_ptr<ICustomDecoder> decoder) {
    FMOTDecoder = std::move(decoder);
    if (FMOTDecoder) {
        // A decoder is reset against this processor as soon as it is attached.
        FMOTDecoder->Reset(*this);
    }
}

void TPADProcessor::SetJournalineDecoder(std::shared_ptr<ICustomDecoder> decoder) {
    FJournalineDecoder = std::move(decoder);
    if (FJournalineDecoder) {
        FJournalineDecoder->Reset(*this);
    }
}

void TPADProcessor::Clear() {
    FDataGroupLen = 0;
    FPadType0 = 0;
    FNumCis = 0;
    FShortXPadCi = 0;
    FContentIndicators.fill(0);
    auto& dls = FNotifyInfo.DlsInfo;
    dls.m_bClear = false;
    dls.m_bIsLast = false;
    dls.m_bIsComplete = false;
    dls.SegmentBits = 0;
    // 255 can never equal a 1-bit toggle, so the next label and the next DL Plus command both
    // count as new.
    dls.Toggle = 255;
    dls.Length = 0;
    dls.Lbl.fill(' ');
    FNotifyInfo.DlpInfo = TDLPINFO{};
    FItemToggle = 255;
    for (auto& buffer : FAppBuffers) {
        buffer.InProgress = false;
    }
    // Only the published fields are read by other threads, so only they need the lock.
    std::lock_guard lock(FLock);
    FDescription.clear();
    FPublishedDlPlus = TDLPINFO{};
}

std::string TPADProcessor::Description() const {
    std::lock_guard lock(FLock);
    return FDescription;
}

TDLPINFO TPADProcessor::DlPlus() const {
    std::lock_guard lock(FLock);
    return FPublishedDlPlus;
}

std::string TPADProcessor::DlPlusText(std::uint8_t contentType) const {
    std::lock_guard lock(FLock);
    // Tags outside the 64 slots, or never received, give an empty string.
    if (contentType >= 64 || !FPublishedDlPlus.Tags[contentType].Present) {
        return {};
    }
    const auto& tag = FPublishedDlPlus.Tags[contentType];
    // Item tags (ITEM.TITLE ... ITEM.GENRE) name what plays only while the item runs.
    if (contentType >= kFirstItemType && contentType <= kLastItemType && tag.ItemRunning == 0) {
        return {};
    }
    // Length counts one less than the characters covered: Start 10 with Length 4 gives characters
    // 10..14. Both bounds are clamped to the published label.
    const std::size_t start = std::min<std::size_t>(tag.Start, FPublishedLbl.size());
    const std::size_t length = std::min<std::size_t>(tag.Length + 1u, FPublishedLbl.size() - start);
    // The label and charset are those published with these tags, so the text matches them even
    // after a new label has started.
    return DabLabelToText(std::span(FPublishedLbl).subspan(start, length), FPublishedCharset);
}

void TPADProcessor::Parse(bool isDabPlus, std::span<const std::uint8_t> data) {
    if (data.empty()) {
        return;
    }
    FBytesReceived += static_cast<std::uint32_t>(data.size());
    const auto length = data.size();
    std::size_t xpadEnd = 0; // one past X-PAD byte 0, counted from the start of data
    std::size_t room = 0;
    std::uint8_t fpad0 = 0;
    std::uint8_t fpad1 = 0;
    if (isDabPlus) {
        // A DAB+ PAD block starts with a byte from 0x80 to 0x9F. The next byte counts the bytes up
        // to and including the F-PAD's position, so the F-PAD is data[count] and data[count + 1].
        if (length <= 4 || data[0] < 0x80 || data[0] > 0x9F) {
            return;
        }
        const std::size_t count = data[1];
        if (count < 2 || count > 198 || count + 2 > length) {
            return;
        }
        fpad0 = data[count];
        fpad1 = data[count + 1];
        xpadEnd = count;
        // The room is data[2] to data[count - 1], and X-PAD byte 0 is data[count - 1].
        room = count - 2;
    } else {
        if (length < 4) {
            return;
        }
        const bool sync = data[0] == 0xFF && (data[1] & 0xF0) == 0xF0;
        const std::uint8_t id = (data[1] >> 3) & 1;
        const std::uint8_t layer = (data[1] >> 1) & 3;
        const std::uint8_t bitRateIndex = data[2] >> 4;
        const std::uint8_t sfIndex = (data[2] >> 2) & 3;
        const std::uint8_t mode = data[3] >> 6;
        // Requires the MPEG sync word, layer bits 2 (Layer II) and sampling-frequency index 1 (48
        // kHz, or 24 kHz when id is 0).
        if (!sync || layer != 2 || sfIndex != 1) {
            return;
        }
        const auto bitRate = id ? kBitRateMpeg1[bitRateIndex] : kBitRateMpeg2[bitRateIndex];
        if (bitRate == 0) {
            return;
        }
        // The scale-factor CRC before the F-PAD takes 4 bytes when id is 0 or at the higher bit
        // rates, otherwise 2.
        const std::size_t scfCrc =
            (id == 0 || (mode == 3 && bitRate >= 56) || (mode != 3 && bitRate >= 112)) ? 4 : 2;
        if (length < 4 + 2 + scfCrc + 1) {
            return;
        }
        fpad0 = data[length - 2];
        fpad1 = data[length - 1];
        xpadEnd = length - 2 - scfCrc;
        // Example: a 100-byte frame with a 4-byte scale-factor CRC gives xpadEnd 94 and a room of
        // 90 bytes, and X-PAD byte 0 is data[93].
        room = length - 4 - 2 - scfCrc;
    }
    // X-PAD byte k is the byte k places before the F-PAD side of the room.
    std::array<std::uint8_t, kMaxXPad> xpad;
    room = std::min(room, kMaxXPad);
    for (std::size_t k = 0; k < room; ++k) {
        xpad[k] = data[xpadEnd - 1 - k];
    }
    ProcessXPad(std::span(xpad.data(), room), fpad0, fpad1);
}

void TPADProcessor::ProcessXPad(std::span<const std::uint8_t> xpad, std::uint8_t fpad0,
                                std::uint8_t fpad1) {
    FPADBytesReceived += 2;
    // Only an F-PAD of type 00 updates the stored X-PAD indicator; frames of other types reuse the
    // last one.
    if ((fpad0 >> 6) == 0) {
        FPadType0 = fpad0 & 0x3F;
    }
    const bool ciFlag = (fpad1 & 0x02) != 0;
    // Bits 4 and 5 of the stored byte pick the X-PAD kind; any other value drops the X-PAD and
    // skips Publish.
    switch ((FPadType0 >> 4) & 3) {
    case 1: { // short X-PAD: 4 bytes
        if (xpad.size() < 4) {
            return;
        }
        if (ciFlag) {
            // With a contents indicator, the first byte is the indicator and 3 data bytes follow.
            // Without one, all 4 bytes continue the application the kept indicator names.
            FShortXPadCi = xpad[0];
            Dispatch(FShortXPadCi & 0x1F, xpad.subspan(1, 3), true);
        } else {
            Dispatch(FShortXPadCi & 0x1F, xpad.first(4), false);
        }
        FPADBytesReceived += 4;
        break;
    }
    case 2: { // variable-size X-PAD
        if (ciFlag) {
            std::size_t pos = 0;
            FNumCis = 0;
            // Up to four indicators are read, stopping at an application type 0 end marker. Their
            // subfields follow in the same order; example: 0x02 then 0x6C give 4 DLS bytes and
            // then 12 bytes for type 12.
            while (FNumCis < 4 && pos < xpad.size()) {
                const auto ci = xpad[pos++];
                if ((ci & 0x1F) == 0) {
                    break;
                }
                FContentIndicators[FNumCis++] = ci;
            }
            for (std::size_t i = 0; i < FNumCis; ++i) {
                const std::size_t len = kSubfieldLength[FContentIndicators[i] >> 5];
                // A subfield that does not fit ends the loop, and the later subfields of this
                // X-PAD are dropped.
                if (pos + len > xpad.size()) {
                    break;
                }
                Dispatch(FContentIndicators[i] & 0x1F, xpad.subspan(pos, len), true);
                pos += len;
            }
            FPADBytesReceived += static_cast<std::uint32_t>(pos);
        } else {
            if (FNumCis == 0) {
                return;
            }
            // Without an indicator the whole room continues the application of the last kept
            // indicator.
            Dispatch(FContentIndicators[FNumCis - 1] & 0x1F, xpad, false);
            FPADBytesReceived += static_cast<std::uint32_t>(xpad.size());
        }
        break;
    }
    default:
        return;
    }
    // Runs after every X-PAD that was handled, so the description follows the label as soon as its
    // last segment arrives.
    Publish();
}

void TPADProcessor::Dispatch(std::uint8_t appType, std::span<const std::uint8_t> data, bool start) {
    if (appType == 2 || appType == 3) {
        // Data without a contents indicator continue the group in progress, whatever type
        // the kept indicator names: broadcasters send the DLS start indicator (2) once and
        // then the rest of the group in X-PADs without indicator.
        DlsData(start ? appType : 3, data);
    } else if (appType == 1) {
        // Application type 1 only announces the length of the next data group; DataGroupData reads
        // it when a group begins.
        if (data.size() >= 2) {
            FDataGroupLen = static_cast<std::uint16_t>(((data[0] & 0x3F) << 8) | data[1]);
        }
    } else if (!FAppBuffers[appType & 0x1E].Buffer.empty()) {
        DataGroupData(appType, data, start);
    }
}

void TPADProcessor::TAppBuffer::Begin(std::size_t length, std::span<const std::uint8_t> data) {
    // Callers check length against Buffer.size() first; data beyond length is not copied.
    const auto take = std::min(length, data.size());
    std::copy_n(data.begin(), take, Buffer.begin());
    Expected = static_cast<std::uint16_t>(length);
    Assembled = static_cast<std::uint16_t>(take);
    InProgress = true;
}

void TPADProcessor::TAppBuffer::Append(std::span<const std::uint8_t> data) {
    if (!InProgress) {
        return;
    }
    // Bytes beyond Expected are dropped, so Assembled never passes Expected.
    const auto take = std::min<std::size_t>(Expected - Assembled, data.size());
    std::copy_n(data.begin(), take, Buffer.begin() + Assembled);
    Assembled = static_cast<std::uint16_t>(Assembled + take);
}

// The view points into Buffer and holds until the next Begin or Append. Clearing InProgress hands
// a group out only once.
std::span<const std::uint8_t> TPADProcessor::TAppBuffer::TakeComplete() {
    if (!InProgress || Assembled != Expected) {
        return {};
    }
    InProgress = false;
    return std::span<const std::uint8_t>(Buffer).first(Expected);
}

void TPADProcessor::DlsData(std::uint8_t appType, std::span<const std::uint8_t> data) {
    auto& app = FAppBuffers[2];
    if (appType == 2) {
        // A start segment always abandons the group in progress, even when its own prefix is too
        // short.
        app.InProgress = false;
        if (data.size() < 2) {
            return;
        }
        const bool command = (data[0] & 0x10) != 0;
        const std::uint8_t field1 = data[0] & 0x0F;
        const std::uint8_t field3 = data[1] & 0x0F;
        std::size_t n = 0;
        // A message carries field1 + 1 characters. A command other than the clear command (field1
        // 1) carries field3 + 1 bytes, and the clear command carries none. Example: field1 15
        // gives 2 + 16 + 2 = 20 bytes.
        if (!command) {
            n = field1 + 1u;
        } else if (field1 != 1) {
            n = field3 + 1u;
        }
        const std::size_t groupLength = 2 + n + 2;
        if (groupLength > app.Buffer.size()) {
            return;
        }
        app.Begin(groupLength, data);
    } else {
        app.Append(data);
    }
    const auto group = app.TakeComplete();
    if (group.empty()) {
        return;
    }
    // The check covers the whole group, whose last two bytes are the CRC; failures are only
    // counted.
    if (!kCrc16Ccitt.Check(group)) {
        ++FCrcErrors;
        return;
    }
    DlsGroup(group);
}

void TPADProcessor::DlsGroup(std::span<const std::uint8_t> group) {
    auto& dls = FNotifyInfo.DlsInfo;
    const std::uint8_t toggle = group[0] >> 7;
    const std::uint8_t firstLast = (group[0] >> 5) & 3;
    const bool command = (group[0] & 0x10) != 0;
    const std::uint8_t field1 = group[0] & 0x0F;
    const std::uint8_t field2 = group[1] >> 4;
    dls.m_bClear = false;
    // Field1 1 clears the label and its tags. Field1 2 on a group marked first and last is a DL
    // Plus command. Other commands are ignored.
    if (command) {
        if (field1 == 1) {
            ResetDlPlus();
            dls.m_bClear = true;
            dls.m_bIsComplete = false;
            dls.SegmentBits = 0;
            dls.Lbl.fill(' ');
            FNotifyInfo.DynLabelChanged = true;
        } else if (field1 == 2 && firstLast == 3) {
            DlPlusCommand(group);
        }
        return;
    }
    const std::size_t chars = field1 + 1u;
    const auto text = group.subspan(2, chars);
    const auto oldBits = dls.SegmentBits;
    std::size_t segment = 0;
    std::uint8_t known = 0;
    // A first segment sets the charset and restarts the collected set at segment 0 alone, so later
    // segments must arrive again to complete the label. A changed toggle means a new label whose
    // old tags no longer apply.
    if (firstLast & 2) {
        dls.Charset = field2;
        if (toggle != dls.Toggle) {
            dls.Toggle = toggle;
            FNotifyInfo.DynLabelChanged = true;
            ResetDlPlus(); // the tags belonged to the label before
        }
        dls.m_bIsLast = dls.m_bIsComplete = firstLast == 3;
        dls.SegmentBits = 1;
        std::fill(dls.Lbl.begin() + static_cast<std::ptrdiff_t>(chars), dls.Lbl.end(), ' ');
        known = static_cast<std::uint8_t>(chars);
    } else {
        // A label has at most 8 segments; a higher number (reserved bit set) would point
        // past the 128-character label.
        segment = field2;
        if (segment > 7) {
            return;
        }
        dls.m_bIsLast = firstLast == 1;
        dls.SegmentBits = static_cast<std::uint8_t>(dls.SegmentBits | (1u << segment));
        if (dls.m_bIsLast) {
            // Example: last segment 2 needs mask (2 << 2) - 1 = 7, segments 0 to 2, and the length
            // is 32 + chars.
            const auto needed = static_cast<std::uint8_t>((2u << segment) - 1);
            dls.m_bIsComplete = (dls.SegmentBits & needed) == needed;
            known = static_cast<std::uint8_t>(16 * segment + chars);
        } else {
            dls.m_bIsComplete = false;
            known = static_cast<std::uint8_t>(16 * (segment + 1));
        }
    }
    // Length and the change flag move only when a segment is new; a repeat just rewrites its
    // characters.
    if (dls.SegmentBits != oldBits) {
        dls.Length = known;
        FNotifyInfo.DynLabelChanged = true;
    }
    std::copy(text.begin(), text.end(),
              dls.Lbl.begin() + static_cast<std::ptrdiff_t>(16 * segment));
}

void TPADProcessor::ResetDlPlus() {
    FNotifyInfo.DlpInfo = TDLPINFO{};
    FItemToggle = 255;
    std::lock_guard lock(FLock);
    // A change is signalled only when tags had been published.
    if (FPublishedDlPlus.PresenceMask != 0) {
        FNotifyInfo.DlPlusChanged = true;
    }
    FPublishedDlPlus = TDLPINFO{};
}

void TPADProcessor::DlPlusCommand(std::span<const std::uint8_t> group) {
    // group: prefix (2), command field (field 3 + 1 bytes), CRC (2).
    const std::uint8_t field3 = group[1] & 0x0F;
    const std::uint8_t linkBit = group[1] >> 7;
    // The top four bits of the command's first byte must be zero. DlsData sized the group from
    // field3, so field3 >= 3 * tags keeps every 3-byte tag inside it; two tags need field3 >= 6.
    if (group.size() < 3 + 2 || (group[2] >> 4) != 0) {
        return;
    }
    const std::uint8_t itemToggle = (group[2] >> 3) & 1;
    const std::uint8_t itemRunning = (group[2] >> 2) & 1;
    const std::size_t tags = (group[2] & 3) + 1u;
    if (field3 < 3 * tags) {
        return;
    }
    // The tags point into the label whose toggle bit the link bit repeats, and only into that
    // label once it is whole; a command for another label (sent before or after its label) is
    // passed over. Labels repeat their commands, so nothing is lost for long.
    const auto& dls = FNotifyInfo.DlsInfo;
    if (linkBit != dls.Toggle || !dls.m_bIsComplete) {
        return;
    }
    auto& dlp = FNotifyInfo.DlpInfo;
    bool changed = false;
    if (itemToggle != FItemToggle) {
        // Another item: what was tagged of the one before does not carry over.
        if (dlp.PresenceMask != 0) {
            dlp.ChangeMask |= dlp.PresenceMask;
            dlp.PresenceMask = 0;
            for (auto& slot : dlp.Tags) {
                slot = TDlPlusTag{};
            }
            changed = true;
        }
        FItemToggle = itemToggle;
    }
    // Each tag is a 7-bit type, start and length. Types of 64 and above have no slot, and a length
    // of 0 removes the tag of that type.
    for (std::size_t t = 0; t < tags; ++t) {
        const auto tagBytes = group.subspan(3 + 3 * t, 3);
        const std::uint8_t type = tagBytes[0] & 0x7F;
        const std::uint8_t start = tagBytes[1] & 0x7F;
        const std::uint8_t len = tagBytes[2] & 0x7F;
        if (type >= 64) {
            continue;
        }
        auto& slot = dlp.Tags[type];
        const std::uint64_t bit = std::uint64_t{1} << type;
        if (len != 0) {
            const TDlPlusTag tag{1, linkBit, itemRunning, itemToggle, start, len};
            if (!(slot == tag)) {
                slot = tag;
                // ChangeMask only gathers bits here; nothing in this function clears them.
                dlp.ChangeMask |= bit;
                dlp.PresenceMask |= bit;
                changed = true;
            }
        } else if (slot.Present) {
            dlp.ChangeMask |= bit;
            dlp.PresenceMask &= ~bit;
            slot.Present = 0;
            slot.ItemRunning = 0;
            slot.Start = 0;
            slot.Length = 0;
            changed = true;
        }
    }
    if (changed) {
        FNotifyInfo.DlPlusChanged = true;
        std::lock_guard lock(FLock);
        // The label and charset are copied with the tags so DlPlusText reads text that matches
        // them.
        FPublishedDlPlus = dlp;
        FPublishedLbl = dls.Lbl;
        FPublishedCharset = dls.Charset;
    }
}

void TPADProcessor::DataGroupData(std::uint8_t appType, std::span<const std::uint8_t> data,
                                  bool start) {
    auto& app = FAppBuffers[appType & 0x1E];
    const bool even = (appType & 1) == 0;
    // An even type starts a group when its indicator was sent, or when none is in progress. The
    // length must have been announced and fit the buffer; an odd type only appends.
    if (even && (start || !app.InProgress)) {
        app.InProgress = false;
        if (FDataGroupLen == 0 || FDataGroupLen > app.Buffer.size()) {
            return;
        }
        app.Begin(FDataGroupLen, data);
    } else {
        app.Append(data);
    }
    const auto group = app.TakeComplete();
    if (group.empty()) {
        return;
    }
    // The data-group header's CRC flag says whether the last two bytes are a CRC.
    if ((group[0] & 0x40) != 0 && !kCrc16Ccitt.Check(group)) {
        ++FCrcErrors;
        return;
    }
    // DecoderSelector 0 selects the MOT decoder, any other value Journaline; the decoder gets the
    // even type.
    const auto& decoder = app.DecoderSelector == 0 ? FMOTDecoder : FJournalineDecoder;
    if (decoder) {
        decoder->DataGroup(static_cast<std::uint8_t>(appType & 0x1E), group);
    }
}

void TPADProcessor::Publish() {
    const auto& dls = FNotifyInfo.DlsInfo;
    // The description is published only after the label's last segment has arrived, and may still
    // hold blanks for segments that have not.
    if (!dls.m_bIsLast) {
        return;
    }
    auto text = DabLabelToText(dls.Lbl, dls.Charset);
    std::lock_guard lock(FLock);
    FDescription = std::move(text);
}
