// The audio a station sends, as the recorder's frame tracker sees it: the first byte picks MP3
// or ADTS, the rest is split into the pieces fed one after the other. After each piece the
// answers must stay on the right side of the offset asked about and inside what was fed.

#include <cstdlib>
#include <string_view>

#include "FuzzCommon.h"
#include "recording/URecordFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const TAudioType type = (data[0] & 1) != 0 ? TAudioType::atAAC : TAudioType::atMP3;
    TFrameTracker tracker;
    for (const auto unit : SplitUnits({data + 1, size - 1})) {
        tracker.Feed({reinterpret_cast<const char*>(unit.data()), unit.size()}, type);
        const std::uint64_t fed = tracker.Fed();
        for (const std::uint64_t at : {std::uint64_t{0}, fed / 3, fed / 2, fed}) {
            const auto after = tracker.AtOrAfter(at);
            const auto before = tracker.AtOrBefore(at);
            if ((after && (*after < at || *after > fed + 8192)) || (before && *before > at)) {
                std::abort();
            }
        }
    }
    return 0;
}
