#pragma once

#include <memory>
#include <string>

#include "streams/UBaseStream.h"

// Chooses the source kind for a station address: Windows Media addresses (rtsp/mms, or a
// server that answers with an "ms-asf" content type) get the RTSP source, everything else
// TShoutcastStream. Blocking: for http(s) addresses the content type is probed first (up to
// three requests with a 2 s reply wait each). The thread of the new source runs at once.
[[nodiscard]] std::unique_ptr<TBaseStream> CreateStreamSource(std::string url,
                                                              TDataCallback callback);
