// MOT slideshow objects from X-PAD data groups: the fixture's "Pictures Only" service, and
// damaged or hostile objects dropped within the decoder's memory limit.

#include "dab/UMotDecoder.h"

#include <array>
#include <gtest/gtest.h>

#include "dab/USuperframe.h"
#include "support/DabFixture.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// head followed by tail. Copied into a vector of the final size: GCC 12 misreads an insert
// after a braced list at -O2 (-Warray-bounds false positives).
template <std::size_t N> TBytes Join(const std::array<std::uint8_t, N>& head, const TBytes& tail) {
    // The vector is sized once, then head and tail are copied into place.
    TBytes bytes(N + tail.size());
    std::copy(head.begin(), head.end(), bytes.begin());
    std::copy(tail.begin(), tail.end(), bytes.begin() + N);
    return bytes;
}

// An MOT data group (type 3 header or 4 body) without CRC carrying one segment.
TBytes Group(std::uint8_t type, std::uint16_t transportId, std::uint16_t number, bool last,
             const TBytes& segment, int sizeField = -1) {
    // sizeField lets a test write a size that disagrees with the segment. The size keeps 13 bits,
    // with its top five in the low bits of the eighth byte.
    const auto size = static_cast<std::uint16_t>(sizeField < 0 ? segment.size() : sizeField);
    // Nine header bytes: the type in the low nibble of the first; the last flag in the top bit of
    // the third, together with the high bits of the segment number; the transport ID in bytes six
    // and seven; and the segment size in the last two.
    const std::array<std::uint8_t, 9> head{
        static_cast<std::uint8_t>(0x30 | type),
        0x00,
        static_cast<std::uint8_t>((last ? 0x80 : 0) | (number >> 8)),
        static_cast<std::uint8_t>(number),
        0x12,
        static_cast<std::uint8_t>(transportId >> 8),
        static_cast<std::uint8_t>(transportId),
        static_cast<std::uint8_t>((size >> 8) & 0x1F),
        static_cast<std::uint8_t>(size)};
    return Join(head, segment);
}

// An MOT header: body size, JPEG type, ContentName "name" (charset byte 0).
TBytes Header(std::uint32_t bodySize, const std::string& name) {
    // Extension entry: 0xCC, then a length that counts the charset byte and the name, then charset
    // 0.
    const std::array<std::uint8_t, 3> extHead{static_cast<std::uint8_t>(0xC0 | 0x0C),
                                              static_cast<std::uint8_t>(name.size() + 1), 0x00};
    const TBytes ext = Join(extHead, TBytes(name.begin(), name.end()));
    // The 28-bit body size and the 13-bit header size are packed across the seven bytes. Example:
    // Header(300, "slide.jpg") has a 12-byte extension, so its header size is 19, giving the bytes
    // 0, 0, 0x12, 0xC0, 0x09, 0x84, 0x01.
    const std::size_t headerSize = 7 + ext.size();
    const std::array<std::uint8_t, 7> head{
        static_cast<std::uint8_t>(bodySize >> 20),
        static_cast<std::uint8_t>(bodySize >> 12),
        static_cast<std::uint8_t>(bodySize >> 4),
        static_cast<std::uint8_t>(((bodySize & 0x0F) << 4) | (headerSize >> 9)),
        static_cast<std::uint8_t>(headerSize >> 1),
        static_cast<std::uint8_t>(((headerSize & 1) << 7) | (2 << 1)),
        0x01};
    return Join(head, ext);
}

TBytes Jpeg(std::size_t size) {
    // Filled with 0x42, behind the JPEG start marker FF D8.
    TBytes body(size, 0x42);
    body[0] = 0xFF;
    body[1] = 0xD8;
    return body;
}

} // namespace

TEST(MotDecoder, PicturesOnlyServiceYieldsItsJpegAndPng) {
    std::vector<TMotObject> objects;
    auto decoder = std::make_shared<TMotDecoder>([&](TMotObject o) { objects.push_back(o); });
    TPADProcessor pad;
    pad.SetMOTDecoder(decoder);
    // Each DAB+ superframe of subchannel 20 is split into access units, and each unit goes to the
    // PAD processor, which forwards MOT data groups to the decoder.
    for (const auto& unit : SubChannelUnits(DabFixture(kEnsembleB), 20, true)) {
        std::vector<std::uint8_t> adts;
        ASSERT_TRUE(UnpackSuperframe(unit.Data, adts,
                                     [&](std::span<const std::uint8_t> au, std::uint8_t,
                                         std::uint8_t) { pad.Parse(true, au); }));
    }
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].TransportId, 0);
    EXPECT_EQ(objects[0].ContentName, "0000.jpg");
    EXPECT_EQ(objects[0].ContentType, 2);
    EXPECT_EQ(objects[0].ContentSubType, 1);
    EXPECT_EQ(objects[0].Body.size(), 1637u);
    EXPECT_TRUE(objects[0].IsJpeg());
    EXPECT_EQ(objects[0].Body.back(), 0xD9); // the JPEG end marker: the whole picture
    EXPECT_EQ(objects[1].TransportId, 1);
    EXPECT_EQ(objects[1].ContentName, "0001.png");
    EXPECT_EQ(objects[1].ContentSubType, 3);
    EXPECT_EQ(objects[1].Body.size(), 326u);
    EXPECT_TRUE(objects[1].IsPng());
    // Both objects were delivered, so nothing stays buffered.
    EXPECT_EQ(decoder->Buffered(), 0u);
}

TEST(MotDecoder, AssemblesSegmentsInAnyOrderAndDropsContradictions) {
    std::vector<TMotObject> objects;
    TMotDecoder decoder([&](TMotObject o) { objects.push_back(std::move(o)); });
    const auto body = Jpeg(300);
    const TBytes first(body.begin(), body.begin() + 200);
    const TBytes second(body.begin() + 200, body.end());
    // Body before header, second segment first.
    decoder.DataGroup(12, Group(4, 7, 1, true, second));
    decoder.DataGroup(12, Group(4, 7, 0, false, first));
    decoder.DataGroup(12, Group(3, 7, 0, true, Header(300, "slide.jpg")));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].Body, body);
    EXPECT_EQ(objects[0].ContentName, "slide.jpg");

    struct TCase {
        const char* Name;
        std::vector<TBytes> Groups;
    };
    // No case may yield an object. In "header size beyond its data", the seven bytes give body
    // size 300 and header size (15 << 9) | (0xFF << 1) | 1 = 8191, far more than the seven bytes
    // present.
    const std::vector<TCase> bad = {
        {"body shorter than declared",
         {Group(3, 8, 0, true, Header(400, "a.jpg")), Group(4, 8, 0, true, Jpeg(300))}},
        {"body longer than declared",
         {Group(3, 8, 0, true, Header(100, "a.jpg")), Group(4, 8, 0, true, Jpeg(300))}},
        {"declared body beyond the limit",
         {Group(3, 8, 0, true, Header(200'000'000, "a.jpg")), Group(4, 8, 0, true, Jpeg(300))}},
        {"segment size field does not match its group",
         {Group(3, 8, 0, true, Header(300, "a.jpg")), Group(4, 8, 0, true, Jpeg(300), 299)}},
        {"segment after the last one",
         {Group(3, 8, 0, true, Header(300, "a.jpg")), Group(4, 8, 0, true, Jpeg(200)),
          Group(4, 8, 1, false, Jpeg(100))}},
        {"header size beyond its data",
         {Group(3, 8, 0, true, TBytes{0, 0, 0x12, 0xCF, 0xFF, 0x84, 1}),
          Group(4, 8, 0, true, Jpeg(300))}},
        {"not a data group of application 12", {}},
    };
    for (const auto& c : bad) {
        objects.clear();
        TMotDecoder fresh([&](TMotObject o) { objects.push_back(std::move(o)); });
        for (const auto& group : c.Groups) {
            fresh.DataGroup(12, group);
        }
        // After every case, a group for application type 13 and a one-byte group are also sent;
        // the empty case checks only these two.
        fresh.DataGroup(13, Group(4, 9, 0, true, Jpeg(10)));
        fresh.DataGroup(12, TBytes{0x34});
        EXPECT_TRUE(objects.empty()) << c.Name;
    }
}

TEST(MotDecoder, EndlessSegmentsAndManyObjectsStayWithinTheMemoryLimit) {
    int delivered = 0;
    TMotDecoder decoder([&](TMotObject) { ++delivered; });
    const TBytes segment(8000, 0x11);
    std::size_t most = 0;
    // One object that never ends, then a flood of objects that never complete.
    for (std::uint16_t n = 0; n < 2000; ++n) {
        // Transport ID 1 gets 2000 segments of 8000 bytes, 16 000 000 bytes that never end, so the
        // decoder must drop data to keep Buffered within kMaxBuffered.
        decoder.DataGroup(12, Group(4, 1, n, false, segment));
        most = std::max(most, decoder.Buffered());
    }
    // Then come 300 transport IDs, each with one body segment and a header not marked last, so
    // none of them completes.
    for (std::uint16_t id = 100; id < 400; ++id) {
        decoder.DataGroup(12, Group(4, id, 0, false, segment));
        decoder.DataGroup(12, Group(3, id, 0, false, Header(300, "x.jpg")));
        most = std::max(most, decoder.Buffered());
    }
    EXPECT_LE(most, TMotDecoder::kMaxBuffered);
    EXPECT_EQ(delivered, 0);
    // It still takes a good object afterwards.
    decoder.DataGroup(12, Group(3, 2, 0, true, Header(300, "ok.jpg")));
    decoder.DataGroup(12, Group(4, 2, 0, true, Jpeg(300)));
    EXPECT_EQ(delivered, 1);
}
