/*
 * Tests the PAD processor, which takes X-PAD out of DAB+ access units or Layer II frames,
 * reassembles CRC-protected data groups, builds the dynamic label and its DL Plus tags, and hands
 * MOT data groups to a registered decoder. The helpers build DLS and DL Plus groups with their CRC
 * and wrap one group in a synthetic access unit. The recording tests replay real subchannels and
 * compare every published label with the broadcast. Label, tags and the decoder hook share the
 * processor's state, so the order of groups matters: a new label or a clear command ends the tags
 * of the one before.
 */
#include "dab/UPadProcessor.h"

#include <gtest/gtest.h>
#include <vector>

#include "core/UCrc.h"
#include "dab/UFicParser.h"
#include "dab/USuperframe.h"
#include "support/DabFixture.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// A DLS data group: prefix, characters, CRC.
TBytes DlsSegment(bool toggle, bool first, bool last, std::uint8_t segment, std::string_view text,
                  std::uint8_t charset = 0) {
    // Example: "Hello  " with toggle, first and last set gives the first byte 0xE6, that is 0x80,
    // 0x40 and 0x20 plus the 7 characters minus 1. The second byte holds the charset in the first
    // segment and the segment number in the others, each time in the high nibble.
    TBytes group(2 + text.size());
    group[0] = static_cast<std::uint8_t>((toggle ? 0x80 : 0) | (first ? 0x40 : 0) |
                                         (last ? 0x20 : 0) | ((text.size() - 1) & 0x0F));
    group[1] = static_cast<std::uint8_t>(first ? charset << 4 : segment << 4);
    std::copy(text.begin(), text.end(), group.begin() + 2);
    // The CRC covers prefix and text and is appended high byte first.
    const auto crc = kCrc16Ccitt.Compute(group);
    group.push_back(static_cast<std::uint8_t>(crc >> 8));
    group.push_back(static_cast<std::uint8_t>(crc));
    return group;
}

TBytes DlsClear(bool toggle) {
    TBytes group;
    // Sets the first and last bits plus 0x10, with 1 in the low nibble; the DL Plus helper below
    // sets the same bits with 2.
    group.push_back(static_cast<std::uint8_t>((toggle ? 0x80 : 0) | 0x60 | 0x10 | 1));
    group.push_back(0);
    const auto crc = kCrc16Ccitt.Compute(group);
    group.push_back(static_cast<std::uint8_t>(crc >> 8));
    group.push_back(static_cast<std::uint8_t>(crc));
    return group;
}

struct TTag {
    std::uint8_t Type;
    std::uint8_t Start;
    std::uint8_t LengthMarker; // characters - 1
};

// A DL Plus command group for the label whose toggle bit is link.
TBytes DlPlus(bool link, bool itemToggle, bool itemRunning, const std::vector<TTag>& tags) {
    // The second byte pairs the link bit, which must equal the toggle of the label the tags belong
    // to, with a length of 3 bytes per tag.
    TBytes group{static_cast<std::uint8_t>(0x60 | 0x10 | 2),
                 static_cast<std::uint8_t>((link ? 0x80 : 0) | (3 * tags.size()))};
    // Item toggle and item running bits, then the tag count minus one.
    group.push_back(static_cast<std::uint8_t>((itemToggle ? 0x08 : 0) | (itemRunning ? 0x04 : 0) |
                                              (tags.size() - 1)));
    for (const auto& tag : tags) {
        group.insert(group.end(), {tag.Type, tag.Start, tag.LengthMarker});
    }
    const auto crc = kCrc16Ccitt.Compute(group);
    group.push_back(static_cast<std::uint8_t>(crc >> 8));
    group.push_back(static_cast<std::uint8_t>(crc));
    return group;
}

// A DAB+ access unit whose DSE carries one variable-size X-PAD: contents indicators with
// application type 2 (first) then 3, each subfield 24 bytes long, and the F-PAD.
TBytes AccessUnitWithDls(const TBytes& group) {
    TBytes xpad;
    // Subfields needed, rounded up: a 20-byte group fits in one, while a 25-byte group needs two.
    const std::size_t subfields = (group.size() + 23) / 24;
    for (std::size_t i = 0; i < subfields; ++i) {
        // Each contents indicator gives application type 2 for the first subfield and 3 for the
        // continuations.
        xpad.push_back(static_cast<std::uint8_t>((5 << 5) | (i == 0 ? 2 : 3)));
    }
    // An end marker follows the indicators only when there are fewer than four.
    if (subfields < 4) {
        xpad.push_back(0); // end marker
    }
    const std::size_t start = xpad.size();
    xpad.resize(start + subfields * 24, 0);
    std::copy(group.begin(), group.end(), xpad.begin() + static_cast<std::ptrdiff_t>(start));
    // DSE header, the X-PAD backwards, the F-PAD (type 0, variable-size X-PAD, CI flag), audio.
    TBytes au(2 + xpad.size() + 2 + 3, 0x11);
    au[0] = 0x80;
    // The count byte covers the X-PAD plus the two F-PAD bytes. Example: a 20-byte group gives 1
    // indicator, 1 end marker and 24 data bytes, so 26 bytes of X-PAD, a count of 28 and a 33-byte
    // unit.
    au[1] = static_cast<std::uint8_t>(xpad.size() + 2);
    std::copy(xpad.rbegin(), xpad.rend(), au.begin() + 2);
    au[2 + xpad.size()] = 0x20;
    au[3 + xpad.size()] = 0x02;
    return au;
}

} // namespace

TEST(PadProcessor, PublishesOneSegmentLabelTrimmedAndClearsOnCommand) {
    TPADProcessor pad;
    EXPECT_EQ(pad.Description(), "");
    // The two trailing blanks are trimmed from the published text.
    pad.Parse(true, AccessUnitWithDls(DlsSegment(true, true, true, 0, "Hello  ")));
    EXPECT_EQ(pad.Description(), "Hello");
    // The clear command empties the label even though the toggle is the same.
    pad.Parse(true, AccessUnitWithDls(DlsClear(true)));
    EXPECT_EQ(pad.Description(), "");
}

TEST(PadProcessor, DlPlusItemsLiveAsLongAsTheirLabelAndItem) {
    TPADProcessor pad;
    const auto send = [&](const TBytes& group) { pad.Parse(true, AccessUnitWithDls(group)); };
    const auto song = [&] { return pad.DlPlusText(4) + " / " + pad.DlPlusText(1); };
    constexpr std::uint8_t kTitle = 1;
    constexpr std::uint8_t kArtist = 4;

    send(DlsSegment(true, true, true, 0, "ABBA - Waterloo"));
    // {kArtist, 0, 3} covers "ABBA", characters 0 to 3 of the label, and {kTitle, 7, 7} covers the
    // eight characters of "Waterloo" from 7.
    send(DlPlus(true, false, true, {{kArtist, 0, 3}, {kTitle, 7, 7}}));
    EXPECT_EQ(song(), "ABBA / Waterloo");

    // The next label comes without tags: the song is over, nothing of it stays.
    send(DlsSegment(false, true, true, 0, "Letzte Meldung"));
    EXPECT_EQ(pad.Description(), "Letzte Meldung");
    // The new toggle starts a new label, which drops all tags; DlPlusText then gives "" for each,
    // so song() is only the separator.
    EXPECT_EQ(song(), " / ");
    EXPECT_EQ(pad.DlPlus().PresenceMask, 0u);
    // A late command for the label before does not point into this one.
    send(DlPlus(true, false, true, {{kArtist, 0, 3}, {kTitle, 7, 7}}));
    EXPECT_EQ(song(), " / ");

    // Tagged while no item runs (a jingle, the news): no artist or title.
    send(DlsSegment(true, true, true, 0, "Queen - Innuendo"));
    // With item running clear, the tags arrive but yield no text.
    send(DlPlus(true, false, false, {{kArtist, 0, 4}, {kTitle, 8, 7}}));
    EXPECT_EQ(song(), " / ");
    send(DlPlus(true, false, true, {{kArtist, 0, 4}, {kTitle, 8, 7}}));
    EXPECT_EQ(song(), "Queen / Innuendo");
    // Another item: the tags of the item before go, only the new ones count.
    send(DlPlus(true, true, true, {{kTitle, 0, 4}}));
    EXPECT_EQ(song(), " / Queen");

    // A clear command ends label and tags.
    send(DlsClear(false));
    EXPECT_EQ(song(), " / ");
}

TEST(PadProcessor, DropsGroupsWithBadCrc) {
    TPADProcessor pad;
    auto bad = DlsSegment(false, true, true, 0, "Wrong");
    // Flips a bit in the second text character after the CRC was computed.
    bad[3] ^= 0x01;
    pad.Parse(true, AccessUnitWithDls(bad));
    EXPECT_EQ(pad.Description(), "");
    EXPECT_EQ(pad.CrcErrors(), 1u);
    // The largest group (16 characters, 20 bytes) fits.
    pad.Parse(true, AccessUnitWithDls(DlsSegment(false, true, true, 0, "0123456789abcdef")));
    EXPECT_EQ(pad.Description(), "0123456789abcdef");
    EXPECT_EQ(pad.CrcErrors(), 1u);
}

TEST(PadProcessor, AssemblesEightSegmentsIntoA128CharacterLabel) {
    TPADProcessor pad;
    std::string full;
    // Eight segments of 16 characters each, "a" repeated for segment 0 up to "h" for segment 7:
    // 128 characters.
    for (int s = 0; s < 8; ++s) {
        full += std::string(16, static_cast<char>('a' + s));
    }
    for (int s = 0; s < 8; ++s) {
        pad.Parse(true,
                  AccessUnitWithDls(DlsSegment(true, s == 0, s == 7, static_cast<std::uint8_t>(s),
                                               std::string_view(full).substr(16 * s, 16))));
        // Nothing is published until the segment marked last completes the label.
        if (s < 7) {
            EXPECT_EQ(pad.Description(), "");
        }
    }
    EXPECT_EQ(pad.Description(), full);
}

TEST(PadProcessor, IgnoresFramesWithoutPad) {
    TPADProcessor pad;
    // The first byte is 0x21 rather than the 0x80 that the DSE helper writes, so no PAD is read.
    const TBytes noDse{0x21, 0x10, 0x00, 0x00, 0x00, 0x00};
    pad.Parse(true, noDse);
    pad.Parse(true, {});
    const TBytes countTooBig{0x80, 0xFF, 0x00, 0x00, 0x00};
    // A count byte of 0xFF reaches far past the end of this five-byte unit.
    pad.Parse(true, countTooBig);
    // Layer II header with sampling-frequency index 0 and 2, bit-rate index 0 and 15.
    for (const std::uint8_t byte2 : {0x80, 0x88, 0x04, 0xF4}) {
        TBytes frame(384, 0x55);
        frame[0] = 0xFF;
        frame[1] = 0xFD;
        frame[2] = byte2;
        pad.Parse(false, frame);
    }
    // Not one PAD byte was taken from any of these inputs.
    EXPECT_EQ(pad.PADBytesReceived(), 0u);
    EXPECT_EQ(pad.Description(), "");
}

struct TLabelCase {
    const char* Name;
    std::string File;
    std::uint8_t SubChId;
    bool DabPlus;
    std::vector<std::pair<std::string, std::size_t>> Labels; // text, frame first published
    std::string Artist;
    std::string Title;
};

class PadProcessorRecording : public ::testing::TestWithParam<TLabelCase> {};

TEST_P(PadProcessorRecording, YieldsTheBroadcastLabelsAndDlPlusTags) {
    const auto& c = GetParam();
    TPADProcessor pad;
    std::vector<std::pair<std::string, std::size_t>> published;
    std::string last;
    // DAB+ units are superframes, split into access units first; Layer II frames go to Parse
    // whole.
    for (const auto& unit : SubChannelUnits(DabFixture(c.File), c.SubChId, c.DabPlus)) {
        if (c.DabPlus) {
            std::vector<std::uint8_t> adts;
            ASSERT_TRUE(UnpackSuperframe(unit.Data, adts,
                                         [&](std::span<const std::uint8_t> au, std::uint8_t,
                                             std::uint8_t) { pad.Parse(true, au); }));
        } else {
            pad.Parse(false, unit.Data);
        }
        const auto text = pad.Description();
        // Only changes of the label are recorded, each with the frame where it first appeared. An
        // emptied label is not recorded, but it lets the same text count again later.
        if (text != last) {
            last = text;
            if (!text.empty()) {
                published.emplace_back(text, unit.Frame);
            }
        }
    }
    EXPECT_EQ(published, c.Labels);
    EXPECT_EQ(pad.DlPlusText(4), c.Artist);
    EXPECT_EQ(pad.DlPlusText(1), c.Title);
    const auto tags = pad.DlPlus();
    // At the end only the artist (4) and title (1) tags are present, and the artist item is
    // running.
    EXPECT_EQ(tags.PresenceMask, (1u << 4) | (1u << 1));
    EXPECT_EQ(tags.Tags[4].ItemRunning, 1);
    EXPECT_EQ(pad.CrcErrors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PadProcessorRecording,
    ::testing::Values(
        TLabelCase{
            "A_D13A_aac_lc",
            kEnsembleA,
            5,
            true,
            {{"Radio Sixteen 16: 440 Hz test tone", 4}, {"Now: A440 by The Tuning Forks", 289}},
            "The Tuning Forks",
            "A440"},
        TLabelCase{"A_D2B4_ebu_latin",
                   kEnsembleA,
                   12,
                   true,
                   {{"Grüezi from Café Zürich", 4}, {"Björk Ørsted - Crème brûlée", 289}},
                   "Björk Ørsted",
                   "Crème brûlée"},
        TLabelCase{
            "A_D3C5_clear_commands",
            kEnsembleA,
            33,
            true,
            {{"HE-AAC v1 at 64 kbit/s, 2000 Hz", 9}, {"Sine Wave Trio - Two Kilohertz", 294}},
            "Sine Wave Trio",
            "Two Kilohertz"},
        TLabelCase{"A_D4D6_short_xpad",
                   kEnsembleA,
                   63,
                   true,
                   {{"Bravo PS: 3 kHz", 14}, {"Oscillator - Three Thousand", 314}},
                   "Oscillator",
                   "Three Thousand"},
        TLabelCase{"A_D5E7_layer2",
                   kEnsembleA,
                   0,
                   false,
                   {{"Classic DAB MPEG Layer II, 600 Hz", 2}, {"Antonín Dvorák - Largo", 203}},
                   "Antonín Dvorák",
                   "Largo"},
        TLabelCase{
            "B_D6F1_utf8_split",
            kEnsembleB,
            7,
            true,
            {{"Grüße von B1 – € ✓ 1500 Hz ♪", 19}, {"Ensemble B Players - Fifteen Hundred", 304}},
            "Ensemble B Players",
            "Fifteen Hundred"},
        TLabelCase{
            "B_D8B3_layer2_lsf",
            kEnsembleB,
            41,
            false,
            {{"MPEG-2 half sample rate, 2500 Hz", 5}, {"Low Sampling - Frequency Song", 291}},
            "Low Sampling",
            "Frequency Song"},
        TLabelCase{"B_D9C4_two_byte_scfcrc",
                   kEnsembleB,
                   52,
                   false,
                   {{"Two-byte ScF-CRC at 96 kbit/s", 2}, {"Stereo Pair - Twelve Fifty", 288}},
                   "Stereo Pair",
                   "Twelve Fifty"}),
    [](const auto& row) { return std::string(row.param.Name); });

namespace {

// Records how the processor drives its custom decoder: counts the Reset and Release calls and
// keeps a copy of each data group, each of which must carry application type 12.
class TCountingDecoder : public ICustomDecoder {
public:
    void Reset(TPADProcessor&) override { ++Resets; }
    void Release() override { ++Releases; }
    void DataGroup(std::uint8_t appType, std::span<const std::uint8_t> group) override {
        EXPECT_EQ(appType, 12);
        Groups.emplace_back(group.begin(), group.end());
    }
    int Resets = 0;
    int Releases = 0;
    std::vector<TBytes> Groups;
};

} // namespace

TEST(PadProcessor, ReassemblesMotDataGroupsAndRejectsBadCrc) {
    auto decoder = std::make_shared<TCountingDecoder>();
    std::uint32_t crcErrors = 0;
    std::vector<std::vector<std::uint8_t>> aus;
    // The access units are collected once, so both passes below feed the same stream.
    for (const auto& unit : SubChannelUnits(DabFixture(kEnsembleB), 20, true)) {
        std::vector<std::uint8_t> adts;
        ASSERT_TRUE(UnpackSuperframe(
            unit.Data, adts, [&](std::span<const std::uint8_t> au, std::uint8_t, std::uint8_t) {
                aus.emplace_back(au.begin(), au.end());
            }));
    }
    {
        // Scoped so the processor is destroyed before the Release count is checked; destroying it
        // must release the decoder exactly once.
        TPADProcessor pad;
        pad.SetMOTDecoder(decoder);
        for (const auto& au : aus) {
            pad.Parse(true, au);
        }
        EXPECT_EQ(pad.Description(), ""); // a slideshow-only service has no label
        crcErrors = pad.CrcErrors();
    }
    EXPECT_EQ(decoder->Releases, 1);
    EXPECT_EQ(crcErrors, 0u);
    ASSERT_FALSE(decoder->Groups.empty());
    for (const auto& group : decoder->Groups) {
        // Every group handed to the hook carries a CRC that checks.
        EXPECT_TRUE(kCrc16Ccitt.Check(group));
    }

    // The same stream with one byte of PAD changed in every access unit that carries a DSE:
    // the CRC failures are counted and no damaged group reaches the hook.
    auto damaged = std::make_shared<TCountingDecoder>();
    TPADProcessor pad;
    pad.SetMOTDecoder(damaged);
    for (auto au : aus) {
        // Only units that begin with the DSE byte 0x80 and are longer than 10 bytes are changed,
        // at index au[1] - 3, which is derived from the count byte.
        if (au.size() > 10 && au[0] == 0x80) {
            au[au[1] - 3] ^= 0x5A;
        }
        pad.Parse(true, au);
    }
    EXPECT_GT(pad.CrcErrors(), 0u);
    for (const auto& group : damaged->Groups) {
        // Any group with bit 0x40 of its first byte set must have passed the CRC check to reach
        // the hook.
        EXPECT_TRUE((group[0] & 0x40) == 0 || kCrc16Ccitt.Check(group));
    }
}
