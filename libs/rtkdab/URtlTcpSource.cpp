#include "rtkdab/URtlTcpSource.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "dab/UTunerSettings.h"

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Samples of the old frequency still on their way after a retune (the server's and the
// sockets' buffers): dropped.
constexpr std::size_t kRetuneSkip = kDabSampleRate / 10;

struct TSocket {
    int Fd = -1;
    TSocket() = default;
    explicit TSocket(int fd) : Fd(fd) {}
    ~TSocket() {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
};

// Waits for fd in slices of 50 ms so a stop is seen; false on stop or when the limit passed.
bool WaitFor(int fd, short events, std::chrono::milliseconds limit, const std::stop_token& stop) {
    const auto end = TClock::now() + limit;
    while (!stop.stop_requested()) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (TClock::now() >= end) {
            return false;
        }
    }
    return false;
}

// A non-blocking TCP connection to host:port; -1 when none of its addresses answers in time.
int Connect(const std::string& host, std::uint16_t port, const std::stop_token& stop) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return -1;
    }
    int result = -1;
    for (auto* a = found; a != nullptr && result < 0 && !stop.stop_requested(); a = a->ai_next) {
        TSocket s(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (s.Fd < 0) {
            continue;
        }
        if (::connect(s.Fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            continue;
        }
        if (!WaitFor(s.Fd, POLLOUT,
                     std::chrono::duration_cast<std::chrono::milliseconds>(kRtlTcpTimeout), stop)) {
            continue;
        }
        int error = 0;
        socklen_t size = sizeof(error);
        if (::getsockopt(s.Fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            continue;
        }
        result = s.Fd;
        s.Fd = -1;
    }
    ::freeaddrinfo(found);
    return result;
}

bool SendAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0) {
                return false;
            }
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool SendCommand(int fd, std::uint8_t code, std::uint32_t value) {
    const auto command = RtlTcpCommand(code, value);
    return SendAll(fd, command);
}

std::uint32_t BigEndian(std::span<const std::uint8_t> b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           b[3];
}

} // namespace

std::optional<TRtlTcpHeader>
ParseRtlTcpHeader(std::span<const std::uint8_t, kRtlTcpHeaderSize> bytes) {
    if (std::memcmp(bytes.data(), "RTL0", 4) != 0) {
        return std::nullopt;
    }
    return TRtlTcpHeader{BigEndian(bytes.subspan(4, 4)), BigEndian(bytes.subspan(8, 4))};
}

std::array<std::uint8_t, 5> RtlTcpCommand(std::uint8_t code, std::uint32_t value) {
    return {code, static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

TRtlTcpSource::TRtlTcpSource(std::string address, std::int32_t kHz, std::optional<double> gainDb,
                             std::int32_t ppm)
    : FAddress(std::move(address)), FGainDb(gainDb), FPpm(ppm), FFrequency(kHz),
      FThread([this](std::stop_token stop) {
          try {
              Execute(std::move(stop));
          } catch (...) {
              FQueue.Finish("the rtl_tcp reader failed");
          }
      }) {}

TRtlTcpSource::~TRtlTcpSource() {
    FThread.request_stop();
    if (FThread.joinable()) {
        FThread.join();
    }
}

std::int64_t TRtlTcpSource::Read(std::span<TIqSample> buffer) {
    return FQueue.Pop(buffer, 50ms);
}

bool TRtlTcpSource::Tune(std::int32_t kHz) {
    FFrequency = kHz;
    ++FTunes;
    FQueue.Clear(kRetuneSkip);
    return true;
}

bool TRtlTcpSource::SendSettings(int fd) {
    bool ok = SendCommand(fd, kRtlTcpSampleRate, kDabSampleRate) &&
              SendCommand(fd, kRtlTcpPpm, static_cast<std::uint32_t>(FPpm)) &&
              SendCommand(fd, kRtlTcpAgc, 0);
    if (FGainDb) {
        ok = ok && SendCommand(fd, kRtlTcpGainMode, 1) &&
             SendCommand(fd, kRtlTcpGain, static_cast<std::uint32_t>(std::lround(*FGainDb * 10.0)));
    } else {
        ok = ok && SendCommand(fd, kRtlTcpGainMode, 0);
    }
    return ok;
}

bool TRtlTcpSource::Serve(int fd, std::stop_token stop) {
    std::uint32_t tunes = ~FTunes.load();
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::size_t received = 0;
    while (!stop.stop_requested()) {
        if (const auto now = FTunes.load(); now != tunes) {
            tunes = now;
            if (!SendCommand(fd, kRtlTcpFrequency, static_cast<std::uint32_t>(FFrequency) * 1000)) {
                break;
            }
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        if (ready < 0) {
            break;
        }
        const auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        received += static_cast<std::size_t>(n);
        FQueue.Push(std::span(buffer).first(static_cast<std::size_t>(n)));
    }
    // A second of samples shows that the server works: losing it later is worth all attempts.
    return received >= std::size_t{2} * kDabSampleRate;
}

void TRtlTcpSource::Execute(std::stop_token stop) {
    const auto address = SplitHostPort(FAddress);
    if (!address) {
        FQueue.Finish("not an rtl_tcp address: " + FAddress);
        return;
    }
    int failures = 0;
    auto wait = kRtlTcpBackoff;
    while (!stop.stop_requested()) {
        TSocket socket(Connect(address->first, address->second, stop));
        bool served = false;
        if (socket.Fd >= 0) {
            std::array<std::uint8_t, kRtlTcpHeaderSize> header{};
            std::size_t got = 0;
            const auto end = TClock::now() + kRtlTcpTimeout;
            while (got < header.size() && TClock::now() < end &&
                   WaitFor(socket.Fd, POLLIN, 50ms, stop)) {
                const auto n = ::recv(socket.Fd, header.data() + got, header.size() - got, 0);
                if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) {
                    break;
                }
                got += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
            if (stop.stop_requested()) {
                break;
            }
            if (got == header.size() && !ParseRtlTcpHeader(header)) {
                FQueue.Finish(FAddress + " is not an rtl_tcp server");
                return;
            }
            if (got == header.size() && SendSettings(socket.Fd)) {
                ++FConnections;
                served = Serve(socket.Fd, stop);
            }
        }
        if (stop.stop_requested()) {
            break;
        }
        if (served) {
            failures = 0;
            wait = kRtlTcpBackoff;
        }
        if (++failures >= kRtlTcpAttempts) {
            FQueue.Finish("the rtl_tcp server " + FAddress + " does not answer");
            return;
        }
        const auto until = TClock::now() + wait;
        while (!stop.stop_requested() && TClock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        wait *= 2;
    }
    FQueue.Finish({});
}
