#include "support/URtspTestServer.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

namespace {

std::string RunCommand(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) {
        return output;
    }
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        output += buffer.data();
    }
    return output;
}

} // namespace

// The test server is only worth testing against when a real RTSP client accepts it.
TEST(RtspTestServer, FfmpegsOwnClientReadsItsStreamAsWma) {
    TRtspTestServer server;
    if (!server.Ready()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    const std::string output =
        RunCommand("timeout 20 ffprobe -v error -rtsp_transport udp -show_entries stream=codec_name,sample_rate "
            "-of default=noprint_wrappers=1 '" + server.Url() + "' 2>&1");
    EXPECT_NE(output.find("codec_name=wmav2"), std::string::npos) << output;
    EXPECT_GE(server.Count("DESCRIBE"), 1U);
    EXPECT_GE(server.Count("PLAY"), 1U);
}
TEST(RtspTestServer, DISABLED_ServeForAMinute) {
    TRtspTestServer server;
    std::printf("URL %s\n", server.Url().c_str());
    std::fflush(stdout);
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::printf("sent %zu:", server.PacketsSent());
        for (const auto& r : server.Requests()) {
            std::printf(" %s(%s)", r.Method.c_str(), r.Transport.c_str());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}
