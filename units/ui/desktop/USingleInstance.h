#pragma once

#include <cstdint>
#include <string>

#include <QDBusConnection>

// One program per session: the first start claims the player's name on the session bus; a
// later start hands its address to the first (OpenUri, or Raise without one) and ends.
enum class TInstanceRole : std::uint8_t {
    irFirst,      // the name is ours: run, and export the player under it
    irHandedOver, // another program has it and took the address: end with status 0
    irFailed,     // another program has it but did not answer: end with an error
    irAlone,      // no session bus: run without one
};

// UI thread, before the main window exists. Blocks for at most a few seconds on the call to
// the running program.
[[nodiscard]] TInstanceRole ClaimInstance(QDBusConnection& bus, const std::string& address);
