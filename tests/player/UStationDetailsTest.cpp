#include "player/UStationDetails.h"

#include <gtest/gtest.h>

namespace {

TDabChannel Service(std::uint8_t uepEep, std::uint8_t option, std::uint8_t protect,
                    std::uint16_t size) {
    TDabChannel service;
    service.sid = 0xC221;
    service.ASCTy = 63;
    service.uep_eep = uepEep;
    service.option = option;
    service.protect = protect;
    service.subchsz = size;
    service.frequency = 178352; // 5C
    return service;
}

TEST(StationDetails, DabSubChannelGivesBitRateAndProtection) {
    const struct {
        TDabChannel Service;
        std::uint32_t BitRate;
        const char* Protection;
    } cases[] = {
        {Service(1, 0, 2, 72), 96, "EEP 3-A"}, // 72 CU at 6 per 8 kbit/s
        {Service(1, 1, 0, 54), 64, "EEP 1-B"}, // 54 CU at 27 per 32 kbit/s
        {Service(0, 0, 16, 48), 64, "UEP 3"},  // table index 16
        {Service(1, 0, 2, 71), 0, "EEP 3-A"},  // a size that is no multiple: no rate
        {Service(1, 3, 0, 48), 0, ""},         // an unknown option
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Protection);
        const TDabServiceDetails details = DabServiceDetails(c.Service, "Ensemble", 12.5F);
        EXPECT_EQ(details.BitRate, c.BitRate);
        EXPECT_EQ(details.Protection, c.Protection);
        EXPECT_EQ(details.Block, "5C");
        EXPECT_EQ(details.SId, 0xC221u);
    }
}

TEST(StationDetails, RowsLeaveOutWhatIsUnknownAndEndWithTheAddress) {
    TStreamDetails details;
    EXPECT_TRUE(DetailRows(details).empty());
    details.Codec = "MP3";
    details.BitRate = 127'800;
    details.SampleRate = 44100;
    details.Channels = 2;
    details.Genre = "Jazz & Blues";
    details.StreamUrl = "http://final.example/live";
    EXPECT_EQ(DetailsText(details), "Genre: Jazz & Blues\nCodec: MP3\nBit rate: 128 kbit/s\n"
                                    "Sample rate: 44100 Hz\nChannels: Stereo\n"
                                    "Address: http://final.example/live");
    details.Dab = DabServiceDetails(Service(1, 0, 2, 72), "Test Ensemble", std::nullopt);
    const TDetailRows rows = DetailRows(details);
    const auto value = [&](const std::string& label) {
        for (const auto& [l, v] : rows) {
            if (l == label) {
                return v;
            }
        }
        return std::string("<none>");
    };
    EXPECT_EQ(value("Bit rate"), "96 kbit/s"); // the sub-channel's, not the decoder's guess
    EXPECT_EQ(value("Ensemble"), "Test Ensemble");
    EXPECT_EQ(value("SId"), "C221");
    EXPECT_EQ(value("System"), "DAB+");
    EXPECT_EQ(value("SNR"), "<none>");
    EXPECT_EQ(rows.back().first, "Address");
}

} // namespace
