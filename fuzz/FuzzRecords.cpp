// The station records of the settings (last station, favourites, history): any text reads, and
// a record written from what was read reads back to the same station.

#include <string_view>

#include "core/UTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TFavorite read = TFavorite::FromString(text);
    const std::string written = read.ToString();
    const TFavorite again = TFavorite::FromString(written);
    if (again.ToString() != written) {
        __builtin_trap(); // writing what was read must be stable
    }
    return 0;
}
