/*
 * Tests the parser of fast information blocks. Each 32-byte block of FIG records is CRC-checked,
 * and its subchannel organisation, service and label records fill a table of channel entries
 * indexed by subchannel ID 0 to 63; labels are converted from their broadcast charset to UTF-8.
 * The helpers build blocks byte by byte, so each test controls every field; the fixture tests then
 * replay recorded ensembles and compare the whole table. Record order matters: a label is kept
 * only for a subchannel that is already organised and linked to a service. Once the parser reports
 * completion it takes no new records until Reset.
 */
#include "dab/UFicParser.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

#include "core/UCrc.h"
#include "support/DabFixture.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// A FIB holding the given FIGs (each: header byte + data), padded with 0xFF, valid CRC.
TBytes MakeFib(const std::vector<TBytes>& figs, bool invertCrc = true) {
    // FIG bytes come first, and resize pads them with 0xFF to the 30-byte data field, so callers
    // keep the FIGs within 30 bytes. The two CRC bytes then follow high byte first, giving 32
    // bytes. With invertCrc false the stored value is the complement of Compute's result, which
    // the parser must reject.
    TBytes fib;
    for (const auto& fig : figs) {
        fib.insert(fib.end(), fig.begin(), fig.end());
    }
    fib.resize(30, 0xFF);
    const auto crc =
        static_cast<std::uint16_t>(kCrc16Ccitt.Compute(fib) ^ (invertCrc ? 0 : 0xFFFF));
    fib.push_back(static_cast<std::uint8_t>(crc >> 8));
    fib.push_back(static_cast<std::uint8_t>(crc));
    return fib;
}

// The header byte holds the type in its top three bits and the data length in the low five: Fig(1,
// 20 bytes) gives 0x34.
TBytes Fig(std::uint8_t type, const TBytes& data) {
    TBytes fig{static_cast<std::uint8_t>((type << 5) | data.size())};
    fig.insert(fig.end(), data.begin(), data.end());
    return fig;
}

// FIG 0/1 long form: SubChId, start, option, protection level, size.
TBytes SubChLong(std::uint8_t id, std::uint16_t start, std::uint8_t option, std::uint8_t level,
                 std::uint16_t size) {
    // Example: SubChLong(3, 10, 0, 2, 84) gives 0x0C 0x0A 0x88 0x54. The ID takes the top six bits
    // of the first byte and the two high start bits take its low two; 0x80 in the third byte marks
    // the long form.
    return {static_cast<std::uint8_t>((id << 2) | (start >> 8)), static_cast<std::uint8_t>(start),
            static_cast<std::uint8_t>(0x80 | (option << 4) | (level << 2) | (size >> 8)),
            static_cast<std::uint8_t>(size)};
}

TBytes Fig01(const TBytes& entries, std::uint8_t flags = 0) {
    // The first data byte carries extension 1 plus any flag bits the test passes in.
    TBytes data{static_cast<std::uint8_t>(flags | 1)};
    data.insert(data.end(), entries.begin(), entries.end());
    return Fig(0, data);
}

// FIG 0/2 with one service and one component.
TBytes Fig02(std::uint16_t sid, std::uint8_t tmid, std::uint8_t ascty, std::uint8_t subChId,
             std::uint8_t flags = 0) {
    // Byte 4 packs TMId into the top two bits with ASCTy below it; byte 5 puts the subchannel ID
    // in the top six bits.
    return Fig(0,
               {static_cast<std::uint8_t>(flags | 2), static_cast<std::uint8_t>(sid >> 8),
                static_cast<std::uint8_t>(sid), 1, static_cast<std::uint8_t>((tmid << 6) | ascty),
                static_cast<std::uint8_t>((subChId << 2) | 2)});
}

TBytes Fig11(std::uint16_t sid, const TBytes& label16, std::uint8_t charset = 0) {
    // The charset sits in the high nibble of the first byte and extension 1 in the low one; the 16
    // label bytes follow the SId, and two more bytes close the record.
    TBytes data{static_cast<std::uint8_t>((charset << 4) | 1), static_cast<std::uint8_t>(sid >> 8),
                static_cast<std::uint8_t>(sid)};
    data.insert(data.end(), label16.begin(), label16.end());
    data.push_back(0xFF);
    data.push_back(0x00);
    return Fig(1, data);
}

// The 16-byte label field: text cut or padded with blanks. Built by copy rather than by
// constructing from the text and resizing, which GCC 12 at -O3 flags with a false
// -Warray-bounds.
TBytes Label(std::string_view text) {
    TBytes bytes(16, ' ');
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), bytes.size()), bytes.begin());
    return bytes;
}

} // namespace

TEST(FicParser, AcceptsGoodCrcAndDropsUninvertedOrFlipped) {
    TFicParser parser;
    auto good = MakeFib({Fig01(SubChLong(3, 10, 0, 2, 84))});
    EXPECT_TRUE(kCrc16Ccitt.Check(good));
    auto uninverted = MakeFib({Fig01(SubChLong(4, 10, 0, 2, 84))}, false);
    auto flipped = MakeFib({Fig01(SubChLong(5, 10, 0, 2, 84))});
    // Flips a bit inside the FIG data after the CRC was computed.
    flipped[3] ^= 0x01;
    parser.AddPacket(uninverted);
    parser.AddPacket(flipped);
    // 31 bytes, one short of a whole block.
    parser.AddPacket(std::span(good).first(31)); // cut short
    EXPECT_EQ(parser.GetChannel(4).subchsz, 0);
    EXPECT_EQ(parser.GetChannel(5).subchsz, 0);
    parser.AddPacket(good);
    EXPECT_EQ(parser.GetChannel(3).subchsz, 84);
    // Four packets went in but only three count as received: the 31-byte one is not counted at
    // all, while the two with bad CRCs are counted but not valid.
    EXPECT_EQ(parser.FibsReceived(), 3u);
    EXPECT_EQ(parser.FibsValid(), 1u);
}

TEST(FicParser, DecodesShortAndLongSubChannelForms) {
    TFicParser parser;
    parser.Reset(178352);
    // Short form, three bytes, with ID 9 in the top six bits. Its third byte, 63, has the top bit
    // clear, unlike the long entry's 0x80, so the parser must take each entry's length from that
    // bit to find this entry after the long one.
    const TBytes shortForm{static_cast<std::uint8_t>(9 << 2), 200, 63};
    // 0x3FF is the largest start that the two high bits in byte 0 plus byte 1 can hold, so it
    // checks that both parts are joined.
    auto entries = SubChLong(2, 0x3FF, 0, 2, 84);
    entries.insert(entries.end(), shortForm.begin(), shortForm.end());
    parser.AddPacket(MakeFib({Fig01(entries)}));
    const auto longEntry = parser.GetChannel(2);
    EXPECT_EQ(longEntry.start_addr, 0x3FF);
    EXPECT_EQ(longEntry.option, 0);
    EXPECT_EQ(longEntry.protect, 2);
    EXPECT_EQ(longEntry.subchsz, 84);
    EXPECT_EQ(longEntry.uep_eep, 1);
    EXPECT_EQ(longEntry.subchid, 255); // organised, but no service yet
    EXPECT_EQ(longEntry.frequency, 178352);
    const auto shortEntry = parser.GetChannel(9);
    EXPECT_EQ(shortEntry.subchsz, 416);
    EXPECT_EQ(shortEntry.protect, 63);
    EXPECT_EQ(shortEntry.uep_eep, 0);
}

TEST(FicParser, IgnoresFig0WithFlagsAndNonAudioComponents) {
    // Any of the three flag bits beside the extension makes the parser skip the FIG 0/2, and so
    // does a non-zero TMId; subchid then stays 255.
    for (const std::uint8_t flags : {0x80, 0x40, 0x20}) {
        TFicParser parser;
        parser.AddPacket(MakeFib({Fig02(0xD123, 0, 63, 7, flags)}));
        EXPECT_EQ(parser.GetChannel(7).subchid, 255) << int(flags);
    }
    for (const std::uint8_t tmid : {1, 2, 3}) {
        TFicParser parser;
        parser.AddPacket(MakeFib({Fig02(0xD123, tmid, 63, 7)}));
        EXPECT_EQ(parser.GetChannel(7).subchid, 255) << int(tmid);
    }
    TFicParser parser;
    parser.AddPacket(MakeFib({Fig02(0xD123, 0, 63, 7)}));
    const auto entry = parser.GetChannel(7);
    EXPECT_EQ(entry.subchid, 7);
    EXPECT_EQ(entry.sid, 0xD123u);
    EXPECT_EQ(entry.ASCTy, 63);
    EXPECT_EQ(entry.ps, 1);
}

TEST(FicParser, FigRunningPastTheDataFieldEndsTheWalk) {
    TFicParser parser;
    // A header claiming 31 bytes, followed by a valid FIG 0/2 that must not be reached.
    TBytes bogus{0x1F};
    const auto service = Fig02(0xD001, 0, 63, 1);
    bogus.insert(bogus.end(), service.begin(), service.end());
    // 0x1F is type 0 with length 31, but only 29 bytes follow the header within the 30-byte field.
    // The parser stops its walk there and never reaches the FIG 0/2 behind it, yet the block
    // itself still counts as valid.
    parser.AddPacket(MakeFib({bogus}));
    EXPECT_EQ(parser.FibsValid(), 1u);
    EXPECT_EQ(parser.GetChannel(1).subchid, 255);
    // The same FIG 0/2 on its own is decoded.
    parser.AddPacket(MakeFib({service}));
    EXPECT_EQ(parser.GetChannel(1).subchid, 1);
}

TEST(FicParser, StoresLabelOnlyAfterOrganisationAndCutsUtf8To16Bytes) {
    TFicParser parser;
    parser.AddPacket(MakeFib({Fig02(0xD2B4, 0, 63, 12)}));
    // EBU Latin: 0x82 = é, 0x99 = ü; 16 characters of which two are not ASCII.
    TBytes label{'C', 'a', 'f', 0x82, ' ', 'Z', 0x99, 'r', 'i', 'c', 'h', ' ', 'a', 'b', 'c', 'd'};
    parser.AddPacket(MakeFib({Fig11(0xD2B4, label)}));
    EXPECT_EQ(parser.GetChannel(12).name[0], 0); // not organised yet: dropped
    parser.AddPacket(MakeFib({Fig01(SubChLong(12, 72, 0, 0, 72))}));
    parser.AddPacket(MakeFib({Fig11(0xD2B4, label)}));
    const auto entry = parser.GetChannel(12);
    // In UTF-8, é and ü take two bytes each, so the 16 characters need 18 bytes; the record keeps
    // the first 16, ending at "ab" and dropping "cd".
    EXPECT_EQ(std::string(entry.name.begin(), entry.name.end()), "Caf\xC3\xA9 Z\xC3\xBCrich ab");
    EXPECT_EQ(entry.Name(), "Café Zürich ab");
}

TEST(FicParser, ShorterNewLabelReplacesTheWholeOldOne) {
    TFicParser parser;
    parser.AddPacket(MakeFib({Fig02(0xD2B4, 0, 63, 12)}));
    parser.AddPacket(MakeFib({Fig01(SubChLong(12, 72, 0, 0, 72))}));
    parser.AddPacket(MakeFib({Fig11(0xD2B4, Label("A long old label"))}));
    // Label pads "New" with blanks to 16 bytes, and Name must not keep the tail of the longer old
    // label.
    parser.AddPacket(MakeFib({Fig11(0xD2B4, Label("New"))}));
    EXPECT_EQ(parser.GetChannel(12).Name(), "New");
}

TEST(FicParser, ListsEveryAudioServiceAndNamesOneWithoutLabelByItsSid) {
    TFicParser parser;
    parser.Reset(225648);
    // Each of these blocks carries both the organisation and the service, so subchannels 5 and 20
    // are complete.
    parser.AddPacket(MakeFib({Fig01(SubChLong(5, 0, 0, 2, 84)), Fig02(0xD13A, 0, 63, 5)}));
    parser.AddPacket(MakeFib({Fig01(SubChLong(20, 84, 0, 2, 84)), Fig02(0xD7A2, 0, 63, 20)}));
    parser.AddPacket(MakeFib({Fig01(SubChLong(30, 168, 0, 2, 84))})); // no service on it
    parser.AddPacket(MakeFib({Fig02(0xD8B3, 0, 63, 41)}));            // not organised
    parser.AddPacket(MakeFib({Fig11(0xD13A, Label("Eins"))}));
    // Only subchannels that have both records are listed, so 30 and 41 are left out; the
    // unlabelled 0xD7A2 is named by SidText.
    const auto services = parser.Services();
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0].first.sid, 0xD13Au);
    EXPECT_EQ(services[0].second, "Eins");
    EXPECT_EQ(services[1].first.sid, 0xD7A2u);
    EXPECT_EQ(services[1].second, "0xD7A2");
    EXPECT_EQ(services[1].first.Name(), "0xD7A2");
    EXPECT_EQ(services[1].first.subchid, 20);
    EXPECT_EQ(services[1].first.frequency, 225648);
    // SidText writes 0x and four upper-case hex digits, padded with zeros.
    EXPECT_EQ(SidText(0x1A), "0x001A");
}

TEST(FicParser, CompletesOnlyAtALabelAfterHundredAnnouncementsAndThenFreezes) {
    TFicParser parser;
    parser.AddPacket(MakeFib({Fig01(SubChLong(1, 0, 0, 2, 84)), Fig02(0xD001, 0, 63, 1)}));
    parser.AddPacket(MakeFib({Fig11(0xD001, Label("One"))}));
    // The first block announced 0xD001 once, and these 99 repeats are not yet enough.
    for (int i = 0; i < 99; ++i) {
        parser.AddPacket(MakeFib({Fig02(0xD001, 0, 63, 1)}));
    }
    parser.AddPacket(MakeFib({Fig11(0xD001, Label("One"))}));
    EXPECT_FALSE(parser.Completed()); // 99 repeats
    // This repeat reaches the count, but completion is only tested when a label arrives.
    parser.AddPacket(MakeFib({Fig02(0xD001, 0, 63, 1)}));
    EXPECT_FALSE(parser.Completed()); // only a label runs the test
    parser.AddPacket(MakeFib({Fig11(0xD001, Label("One"))}));
    EXPECT_TRUE(parser.Completed());
    // Once completed, the parser takes no new records, so subchannel 2 stays unset.
    parser.AddPacket(MakeFib({Fig01(SubChLong(2, 84, 0, 2, 84)), Fig02(0xD002, 0, 63, 2)}));
    EXPECT_EQ(parser.GetChannel(2).subchid, 255);
    // Reset clears both the completion and the table.
    parser.Reset(0);
    EXPECT_FALSE(parser.Completed());
    EXPECT_EQ(parser.GetChannel(1).subchid, 255);
}

TEST(FicParser, LabelConversionByCharset) {
    struct TCase {
        const char* Name;
        TBytes Bytes;
        std::uint8_t Charset;
        std::string Expected;
    };
    // Each case pairs raw label bytes and a charset with the expected UTF-8 text. Control bytes
    // are dropped, and blanks and zero bytes at either end are trimmed.
    const std::vector<TCase> cases = {
        {"ebu-latin-accents", {0x42, 0x6A, 0x97, 0x72, 0x6B, 0x20, 0xE7, 0x72}, 0, "Björk Ør"},
        {"ebu-reduced-table", {0x44, 0x76, 0x6F, 0xDA, 0x80, 0x6B}, 0, "Dvorák"},
        {"ebu-euro-permille-caron", {0xA9, 0xA3, 0xCC, 0xDC}, 0, "€‰Šš"},
        {"ebu-controls-dropped", {0x01, 'A', 0x1F, 'B'}, 0, "AB"},
        {"latin1", {'G', 0xFC, 0xDF, 'e'}, 4, "Güße"},
        {"utf8", {0xE2, 0x82, 0xAC, ' ', '1'}, 15, "€ 1"},
        {"trimmed", {' ', ' ', 'x', ' ', 0x00, 0x00}, 15, "x"},
        {"blank", {' ', ' '}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DabLabelToText(c.Bytes, c.Charset), c.Expected);
    }
}

// One expected channel entry; the field order matches the braced rows in the fixture tests below.
struct TExpectedRecord {
    std::uint8_t subchid, ascty;
    std::uint32_t sid;
    std::string name;
    std::uint16_t start, size;
    std::uint8_t option, uepEep, protect;
};

void CheckFixtureTable(const std::string& file, const std::string& ensemble,
                       const std::vector<TExpectedRecord>& expected, std::size_t completionFib) {
    TFicParser parser;
    parser.Reset(178352);
    std::size_t fibs = 0;
    std::size_t completedAt = 0;
    // Each ETI frame's FIC is cut into kFibSize blocks and fed in order. completedAt keeps the
    // 1-based count of the block at which Completed first became true, or 0 if it never did.
    ForEachEtiFrame(DabFixture(file), [&](const TEtiFrame& frame, std::size_t) {
        for (std::size_t i = 0; i + kFibSize <= frame.Fic.size(); i += kFibSize) {
            parser.AddPacket(frame.Fic.subspan(i, kFibSize));
            ++fibs;
            if (completedAt == 0 && parser.Completed()) {
                completedAt = fibs;
            }
        }
    });
    EXPECT_EQ(parser.Ensemble(), ensemble);
    EXPECT_EQ(completedAt, completionFib);
    std::size_t labelled = 0;
    // Counting labelled entries over all 64 IDs makes sure no channel outside the expected list
    // got a name.
    for (int i = 0; i < 64; ++i) {
        labelled += parser.GetChannel(i).name[0] != 0 ? 1 : 0;
    }
    EXPECT_EQ(labelled, expected.size());
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto c = parser.GetChannel(e.subchid);
        EXPECT_EQ(c.subchid, e.subchid);
        EXPECT_EQ(c.ASCTy, e.ascty);
        // Every expected service in both recordings has ca_flag 0 and ps 1.
        EXPECT_EQ(c.ca_flag, 0);
        EXPECT_EQ(c.ps, 1);
        EXPECT_EQ(c.sid, e.sid);
        EXPECT_EQ(c.Name(), e.name);
        EXPECT_EQ(c.start_addr, e.start);
        EXPECT_EQ(c.subchsz, e.size);
        EXPECT_EQ(c.option, e.option);
        EXPECT_EQ(c.uep_eep, e.uepEep);
        EXPECT_EQ(c.protect, e.protect);
        EXPECT_EQ(c.frequency, 178352);
    }
}

TEST(FicParser, RecordingATableMatchesTheBroadcast) {
    // Rows give subchid, ASCTy, SId, name, start, size, option, uep_eep and protect; the last
    // argument is the block count at which completion must first be reported.
    CheckFixtureTable(kEnsembleA, "Test Ensemble A",
                      {{0, 0, 0xD5E7, "Classic MP2", 202, 96, 0, 0, 35},
                       {5, 63, 0xD13A, "Radio Sixteen 16", 0, 72, 0, 1, 2},
                       {12, 63, 0xD2B4, "Café Zürich", 72, 72, 0, 1, 0},
                       {33, 63, 0xD3C5, "Alpha SBR", 144, 42, 1, 1, 1},
                       {63, 63, 0xD4D6, "Bravo PS", 186, 16, 0, 1, 3}},
                      378);
}

TEST(FicParser, RecordingBTableMatchesTheBroadcast) {
    CheckFixtureTable(kEnsembleB, "Test Ensemble B",
                      {{7, 63, 0xD6F1, "Café Zürich", 0, 54, 0, 1, 2},
                       {20, 63, 0xD7A2, "Pictures Only", 54, 88, 0, 1, 1},
                       {41, 0, 0xD8B3, "LSF 24kHz MP2", 142, 54, 1, 1, 0},
                       {52, 0, 0xD9C4, "Layer II 96k", 196, 58, 0, 0, 25}},
                      312);
}

TEST(FicParser, KeepsTheWholeLabelBesideTheCutRecord) {
    TFicParser parser;
    parser.AddPacket(MakeFib({Fig02(0xD2B4, 0, 63, 12)}));
    parser.AddPacket(MakeFib({Fig01(SubChLong(12, 72, 0, 0, 72))}));
    TBytes label{'C', 'a', 'f', 0x82, ' ', 'Z', 0x99, 'r', 'i', 'c', 'h', ' ', 'a', 'b', 'c', 'd'};
    parser.AddPacket(MakeFib({Fig11(0xD2B4, label)}));
    EXPECT_EQ(parser.GetChannel(12).Name(), "Café Zürich ab");
    // FullLabel keeps all 16 characters, so "abcd" survives where the record stops at 16 bytes; an
    // unlabelled ID, the out-of-range ID 64 and any ID after Reset all give an empty string.
    EXPECT_EQ(parser.FullLabel(12), "Café Zürich abcd");
    EXPECT_EQ(parser.FullLabel(11), "");
    EXPECT_EQ(parser.FullLabel(64), "");
    parser.Reset(0);
    EXPECT_EQ(parser.FullLabel(12), "");
}
