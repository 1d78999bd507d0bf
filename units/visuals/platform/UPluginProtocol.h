#pragma once

#include <cstddef>
#include <cstdint>

#include "visuals/USonique.h"

// What the player and the plug-in helper process say to each other over their socket (fd 0 of
// the helper), one request and one reply at a time. The frame travels through shared memory
// (fd 3 of the helper): the data block at offset 0, the pixels at kPluginPixelsOffset.

enum class TPluginCommand : std::uint32_t { pcQuery = 1, pcLoad = 2, pcRender = 3, pcUnload = 4 };

struct TPluginRequest {
    TPluginCommand Command = TPluginCommand::pcQuery;
    std::int32_t Width = 0;           // pcRender
    std::int32_t Height = 0;          // pcRender
    std::uint32_t PathLength = 0;     // bytes of the library path that follow (pcQuery, pcLoad)
    std::uint32_t SettingsLength = 0; // bytes of the settings file name that follow (pcLoad)
};

struct TPluginReply {
    std::uint32_t Ok = 0;
    std::uint32_t Required = 0;   // pcLoad
    std::uint32_t NameLength = 0; // bytes of the UTF-8 name that follow (pcQuery)
};

inline constexpr std::size_t kPluginPixelsOffset = 2048;
static_assert(sizeof(TVisData) <= kPluginPixelsOffset, "the data block fits before the pixels");
// Paths, names and frames beyond these are refused by both sides.
inline constexpr std::uint32_t kPluginMaxText = 4096;
inline constexpr std::int32_t kPluginMaxSide = 8192;
// The helper's end of the socket and of the shared memory.
inline constexpr int kPluginSocketFd = 0;
inline constexpr int kPluginMemoryFd = 3;

[[nodiscard]] constexpr std::size_t PluginMemorySize(std::int32_t width, std::int32_t height) {
    return kPluginPixelsOffset +
           static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}
