#pragma once

#include "core/UDownload.h"

// The downloads of the program over libcurl: every rule of core/UDownload.h (schemes, redirects,
// certificate checks, read time-out, size cap, stop within about 50 ms).
class TCurlHttpClient final : public IHttpClient {
public:
    [[nodiscard]] bool Transfer(std::string_view url, int timeoutMs, std::size_t maxBytes,
                                std::stop_token stop, const TSink& sink) override;
};
