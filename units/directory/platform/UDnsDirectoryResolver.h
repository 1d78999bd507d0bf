#pragma once

#include <string>
#include <vector>

#include "directory/UDirectoryService.h"

// Finds the community directory's API servers through DNS: the service record first (res_query),
// else the reverse names of every address of the round-robin name (getaddrinfo, getnameinfo).
// Any thread; each call asks the system resolver anew.
class TDnsDirectoryResolver final : public IDirectoryResolver {
public:
    [[nodiscard]] std::vector<std::string> ApiServers() override;
};

// The target names of the SRV records in a DNS answer; malformed records are skipped. Exposed
// for tests.
[[nodiscard]] std::vector<std::string> SrvTargets(const unsigned char* answer, int length);
