// Station lists and search replies of the community directory: the streamed JSON reader, the
// cleaning of what each station carries, and the station database built from a whole reply.

#include <string_view>

#include "FuzzTempFile.h"
#include "directory/UDirectoryReply.h"
#include "directory/UDirectoryTree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const TReplyResult result = ReadDirectoryReply(body, [](TDirectoryStation& station) {
        if (station.Name.size() > kMaxDirectoryFieldBytes ||
            station.Url.size() > kMaxDirectoryFieldBytes) {
            __builtin_trap(); // fields are cut to their bound as they are read
        }
        (void)CleanStationName(station.Name);
        if (IsUsableStreamUrl(station.Url)) {
            (void)StreamUrlKey(station.Url);
        }
        return true;
    });
    if (result.Stations > kMaxDirectoryStations) {
        __builtin_trap();
    }
    // The whole path of an update: a reply file in, a database file out (or refused).
    const auto& reply = FuzzInputFile(".json");
    const auto target = std::filesystem::path(reply).replace_extension(".db");
    WriteFuzzInput(reply, {data, size});
    (void)BuildDatabaseFromReply(reply, target);
    std::error_code error;
    std::filesystem::remove(target, error);
    return 0;
}
