#include "rtkdab/URtlTcpSource.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "support/URtlTcpTestServer.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

std::vector<std::uint8_t> Pattern(std::size_t bytes) {
    std::vector<std::uint8_t> pattern(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        pattern[i] = static_cast<std::uint8_t>((i * 7) % 251);
    }
    return pattern;
}

TIqSample FromU8(std::uint8_t re, std::uint8_t im) {
    return {(re - 127.5f) / 127.5f, (im - 127.5f) / 127.5f};
}

std::string Address(const TRtlTcpTestServer& server) {
    return "127.0.0.1:" + std::to_string(server.Port());
}

// Reads until count samples came, the source ended or the limit passed; what came.
std::vector<TIqSample> ReadSamples(IIqSource& source, std::size_t count,
                                   std::chrono::seconds limit = 20s) {
    std::vector<TIqSample> all;
    std::vector<TIqSample> buffer(4096);
    const auto end = TClock::now() + limit;
    while (all.size() < count && TClock::now() < end) {
        const auto n = source.Read(buffer);
        if (n < 0) {
            break;
        }
        all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    }
    return all;
}

template <typename F> bool WaitFor(F&& condition, std::chrono::milliseconds limit = 10s) {
    const auto end = TClock::now() + limit;
    while (TClock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// The server reads commands while it streams: they may come after the first samples.
bool Received(const TRtlTcpTestServer& server, TRtlTcpCommandSeen command, int times = 1) {
    return WaitFor([&] {
        const auto commands = server.Commands();
        return std::count(commands.begin(), commands.end(), command) >= times;
    });
}

} // namespace

TEST(RtlTcpSource, SendsItsSettingsStreamsSamplesAndRetunes) {
    const auto pattern = Pattern(100'000);
    TRtlTcpTestServer server({{}, pattern, {}, 0});
    {
        TRtlTcpSource source(Address(server), 178352, 30.5, -3);
        const auto samples = ReadSamples(source, 1000);
        ASSERT_GE(samples.size(), 1000u);
        for (std::size_t i = 0; i < 1000; ++i) {
            ASSERT_EQ(samples[i], FromU8(pattern[2 * i], pattern[2 * i + 1])) << i;
        }
        EXPECT_TRUE(Received(server, {kRtlTcpSampleRate, 2'048'000}));
        EXPECT_TRUE(Received(server, {kRtlTcpFrequency, 178'352'000}));
        EXPECT_TRUE(Received(server, {kRtlTcpPpm, static_cast<std::uint32_t>(-3)}));
        EXPECT_TRUE(Received(server, {kRtlTcpGainMode, 1}));
        EXPECT_TRUE(Received(server, {kRtlTcpGain, 305}));
        EXPECT_TRUE(Received(server, {kRtlTcpAgc, 0}));

        ASSERT_TRUE(source.Tune(225648));
        EXPECT_TRUE(Received(server, {kRtlTcpFrequency, 225'648'000}));
        EXPECT_EQ(server.Connections(), 1);
    }
    // Without a fixed gain the tuner's own automatic gain.
    TRtlTcpSource automatic(Address(server), 178352, std::nullopt, 0);
    EXPECT_FALSE(ReadSamples(automatic, 1000).empty());
    EXPECT_TRUE(Received(server, {kRtlTcpGainMode, 0}));
}

TEST(RtlTcpSource, AServerWithAnotherGreetingEndsTheSourceWithoutRetrying) {
    const std::string greeting = "HTTP/1.1 200";
    TRtlTcpTestServer server({{greeting.begin(), greeting.end()}, Pattern(1000), {}, 0});
    TRtlTcpSource source(Address(server), 178352, std::nullopt, 0);
    EXPECT_TRUE(ReadSamples(source, 1).empty());
    std::vector<TIqSample> buffer(16);
    EXPECT_EQ(source.Read(buffer), -1);
    EXPECT_NE(source.Error().find("not an rtl_tcp server"), std::string::npos) << source.Error();
    EXPECT_EQ(server.Connections(), 1);
}

TEST(RtlTcpSource, ReconnectsAfterALostConnectionButOnlyAFewTimes) {
    // The first connection breaks after 100 kB; the next one serves on.
    const auto pattern = Pattern(1 << 20);
    TRtlTcpTestServer flaky(
        {{}, pattern, [](int connection) { return connection == 0 ? 100'000u : 0u; }, 0});
    {
        TRtlTcpSource source(Address(flaky), 178352, std::nullopt, 0);
        EXPECT_GE(ReadSamples(source, 200'000).size(), 200'000u);
        EXPECT_EQ(flaky.Connections(), 2);
        // The settings again on the new connection.
        EXPECT_TRUE(Received(flaky, {kRtlTcpFrequency, 178'352'000}, 2));
    }

    // A server that keeps breaking off at once, and a port where nobody listens: the source
    // ends after kRtlTcpAttempts connections.
    TRtlTcpTestServer broken({{}, pattern, [](int) { return 1000u; }, 0});
    std::uint16_t closedPort = 0;
    {
        const TRtlTcpTestServer gone({{}, {}, {}, 0});
        closedPort = gone.Port();
    }
    for (const auto& address : {Address(broken), "127.0.0.1:" + std::to_string(closedPort)}) {
        SCOPED_TRACE(address);
        TRtlTcpSource source(address, 178352, std::nullopt, 0);
        std::vector<TIqSample> buffer(4096);
        EXPECT_TRUE(WaitFor([&] { return source.Read(buffer) < 0; }, 30s));
        EXPECT_NE(source.Error().find("does not answer"), std::string::npos) << source.Error();
    }
    EXPECT_EQ(broken.Connections(), kRtlTcpAttempts);
}

TEST(RtlTcpSource, ASlowServerNeitherBlocksReadsNorTheEnd) {
    TRtlTcpTestServer slow({{}, Pattern(100'000), {}, 20'000});
    auto source = std::make_unique<TRtlTcpSource>(Address(slow), 178352, std::nullopt, 0);
    std::vector<TIqSample> buffer(kDabSampleRate / 40);
    std::size_t total = 0;
    for (int i = 0; i < 20; ++i) {
        const auto start = TClock::now();
        const auto n = source->Read(buffer);
        ASSERT_GE(n, 0);
        total += static_cast<std::size_t>(n);
        EXPECT_LT(TClock::now() - start, 5s); // a read waits for the data that is there
    }
    EXPECT_GT(total, 0u);
    const auto start = TClock::now();
    source.reset();
    EXPECT_LT(TClock::now() - start, 5s);
}
