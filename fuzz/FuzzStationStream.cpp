// The station stream format (update.db, the built-in directory): any bytes load without harm,
// also as the window reads update.db (empty stations skipped), and a complete tree saves to
// bytes that load to the same bytes again.

#include "directory/UVirtualTree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TVirtualTree kept("Station");
    (void)kept.LoadFromStream(std::span<const std::uint8_t>(data, size),
                              TStreamLoadOptions{.DropEmptyStations = true});
    TVirtualTree tree("Station");
    const TLoadStatus status = tree.LoadFromStream(std::span<const std::uint8_t>(data, size));
    if (status != TLoadStatus::lsComplete || tree.Root() == nullptr) {
        return 0;
    }
    const auto saved = tree.SaveToBytes();
    TVirtualTree again("Station");
    if (again.LoadFromStream(std::span<const std::uint8_t>(saved)) != TLoadStatus::lsComplete ||
        again.SaveToBytes() != saved) {
        __builtin_trap();
    }
    return 0;
}
