#pragma once

#include <memory>
#include <string>

#include "streams/UBaseStream.h"

// Chooses the source kind for a station address: Windows Media addresses (rtsp/mms, or a
// server that answers with an "ms-asf" content type) get the RTSP source, everything else
// TShoutcastStream. Never waits on the network: for http(s) addresses the new source's own
// worker asks for the content type first (up to three requests with a 2 s reply wait each)
// and then runs the source of that kind. The thread of the new source runs at once.
[[nodiscard]] std::unique_ptr<TBaseStream> CreateStreamSource(std::string url,
                                                              TDataCallback callback);
