#pragma once

#include <string>
#include <string_view>

// Request addresses of the outside services (station-database server, store search, artist
// information). Any thread.

// host + pathAndQuery. host is a setting value: "https://name[:port]", "http://name[:port]" or a
// bare "name[:port]" (which gets "https://"); surrounding blanks and trailing "/" are ignored.
// pathAndQuery starts with "/" and must already be percent-encoded where it carries outside
// text. Empty when host is empty or holds anything but a name and a port (a path, a user, a
// query, blanks or control characters), so a setting can never redirect a request elsewhere
// than to that host.
[[nodiscard]] std::string ServiceAddress(std::string_view host, std::string_view pathAndQuery);
