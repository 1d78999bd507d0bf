#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/UTestHttpServer.h"

// RTSP servers that accept a request and then never finish their reply, each in its own way.
// Served by TTestHttpServer, which matches an RTSP request by its whole address.
struct THostileRtsp {
    std::string Name;
    TTestHandler Handler;
};

inline std::vector<THostileRtsp> HostileRtspServers() {
    using namespace std::chrono_literals;
    return {
        {"silent",
         [](const TTestRequest&, TTestConnection& connection) {
             while (connection.Wait(100ms)) {
             }
         }},
        // A status line and then header lines, one byte every 50 ms, without end.
        {"trickle",
         [](const TTestRequest&, TTestConnection& connection) {
             const std::string head = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n";
             for (std::size_t at = 0;; ++at) {
                 const char byte = at < head.size() ? head[at] : "X-Pad: 1\r\n"[at % 10];
                 if (!connection.Write(std::string(1, byte)) || !connection.Wait(50ms)) {
                     return;
                 }
             }
         }},
        {"interim",
         [](const TTestRequest&, TTestConnection& connection) {
             while (connection.Write("RTSP/1.0 100 Continue\r\nCSeq: 1\r\n\r\n") &&
                    connection.Wait(20ms)) {
             }
         }},
    };
}
