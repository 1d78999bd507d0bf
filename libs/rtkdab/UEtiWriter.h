#pragma once

#include <cstdint>
#include <span>

#include "rtkdab/UEtiParser.h"

// Writes one ETI-NI frame of transmission mode I (kEtiFrameSize bytes into frame): sync (FSYNC
// alternating with the FCT's parity), FC, one STC per sub-channel, EOH with MNSC 0, the main
// stream (the FIC, then the sub-channels in the order given), EOF, no time stamp, padding.
// Sub-channels that no longer fit the frame are left out; returns how many were written.
std::size_t WriteEtiFrame(std::uint8_t fct, std::span<const std::uint8_t> fic,
                          std::span<const TEtiSubChannel> subChannels,
                          std::span<std::uint8_t, kEtiFrameSize> frame);
