#include "core/UResources.h"

extern "C" {
extern const std::uint8_t tl_resource_radio_begin[];
extern const std::uint8_t tl_resource_radio_end[];
extern const std::uint8_t tl_resource_background_begin[];
extern const std::uint8_t tl_resource_background_end[];
extern const std::uint8_t tl_resource_cities_begin[];
extern const std::uint8_t tl_resource_cities_end[];
}

std::span<const std::uint8_t> GetResource(std::string_view name) {
    if (name == "Radio") {
        return {tl_resource_radio_begin, tl_resource_radio_end};
    }
    if (name == "background") {
        return {tl_resource_background_begin, tl_resource_background_end};
    }
    if (name == "Cities") {
        return {tl_resource_cities_begin, tl_resource_cities_end};
    }
    return {};
}
