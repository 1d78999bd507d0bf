#pragma once

#include <functional>
#include <string_view>

// Fixed diagnostic lines ("Load Database", "Stop Stream", ...). They go to stderr when the
// environment variable TUNELARK_TRACE is 1 and nowhere otherwise. Tests install a sink to
// observe them. Safe to call from any thread.
void Trace(std::string_view line);

using TTraceSink = std::function<void(std::string_view)>;
// Replaces the output of Trace; an empty sink restores the default. Returns the previous one.
TTraceSink SetTraceSink(TTraceSink sink);
