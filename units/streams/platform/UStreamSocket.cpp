#include "streams/platform/UStreamSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <optional>
#include <poll.h>
#include <stop_token>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kPollStepMs = 100;
constexpr std::size_t kMaxLowWater = 16384;

struct TSslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct TSslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct TAddrFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

int MsLeft(TClock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - TClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

class TSocketConnection final : public IStreamConnection {
public:
    explicit TSocketConnection(TStreamTlsOptions options)
        : FOptions(std::move(options)), FWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TSocketConnection() override {
        FStopWatch.reset();
        Close();
        if (FWake >= 0) {
            ::close(FWake);
        }
    }

    bool Connect(std::string_view host, std::string_view port, bool tls,
                 std::stop_token stop) override {
        Close();
        FClosed = false;
        FLowWater = 1;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string hostText(host);
        const std::string portText(port);
        if (getaddrinfo(hostText.c_str(), portText.c_str(), &hints, &found) != 0) {
            return false;
        }
        const std::unique_ptr<addrinfo, TAddrFree> list(found);
        for (addrinfo* at = list.get(); at != nullptr && FSocket < 0; at = at->ai_next) {
            if (stop.stop_requested()) {
                return false;
            }
            FSocket = ConnectOne(*at, stop);
        }
        if (FSocket < 0) {
            return false;
        }
        // A stop wakes a waiting read at once, so reads need no short polling steps.
        FStopWatch.reset();
        FStop = stop;
        if (FWake >= 0) {
            FStopWatch.emplace(stop, [fd = FWake] {
                const std::uint64_t one = 1;
                static_cast<void>(::write(fd, &one, sizeof(one)));
            });
        }
        if (tls && !StartTls(hostText, stop)) {
            Close();
            return false;
        }
        return true;
    }

    bool Send(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            if (!WaitFor(POLLOUT, TClock::now() + std::chrono::milliseconds(kConnectTimeoutMs))) {
                FClosed = true;
                return false;
            }
            std::ptrdiff_t sent = 0;
            if (FSsl) {
                sent = SSL_write(FSsl.get(), bytes.data(), static_cast<int>(bytes.size()));
                if (sent <= 0) {
                    const int error = SSL_get_error(FSsl.get(), static_cast<int>(sent));
                    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                        continue;
                    }
                    FClosed = true;
                    return false;
                }
            } else {
                sent = ::send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent < 0) {
                    if (errno == EAGAIN || errno == EINTR) {
                        continue;
                    }
                    FClosed = true;
                    return false;
                }
            }
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
        }
        return true;
    }

    std::int32_t ReceivePacket(std::span<std::uint8_t> into, std::int32_t timeoutMs) override {
        const auto until = TClock::now() + std::chrono::milliseconds(timeoutMs);
        SetLowWater(1);
        while (true) {
            const std::ptrdiff_t got = ReadSome(into);
            if (got > 0) {
                return static_cast<std::int32_t>(got);
            }
            if (got < 0 || FClosed) {
                return -1;
            }
            if (MsLeft(until) == 0 || FStop.stop_requested()) {
                return 0;
            }
            WaitFor(POLLIN, until);
        }
    }

    std::size_t Receive(std::span<std::uint8_t> into, std::int32_t timeoutMs) override {
        const auto until = TClock::now() + std::chrono::milliseconds(timeoutMs);
        SetLowWater(into.size());
        std::size_t total = 0;
        while (total < into.size() && !FClosed) {
            const std::ptrdiff_t got = ReadSome(into.subspan(total));
            if (got > 0) {
                total += static_cast<std::size_t>(got);
                continue;
            }
            if (got < 0 || MsLeft(until) == 0 || FStop.stop_requested()) {
                break;
            }
            WaitFor(POLLIN, until);
        }
        return total;
    }

    std::size_t ReceiveAtLeast(std::span<std::uint8_t> into, std::size_t atLeast,
                               std::int32_t timeoutMs) override {
        atLeast = std::min(atLeast, into.size());
        const auto until = TClock::now() + std::chrono::milliseconds(timeoutMs);
        SetLowWater(atLeast);
        std::size_t total = 0;
        while (total < atLeast && !FClosed) {
            const std::ptrdiff_t got = ReadSome(into.subspan(total));
            if (got > 0) {
                total += static_cast<std::size_t>(got);
                continue;
            }
            if (got < 0 || MsLeft(until) == 0 || FStop.stop_requested()) {
                break;
            }
            WaitFor(POLLIN, until);
        }
        return total;
    }

    bool Closed() const override { return FClosed; }

    void Close() override {
        if (FSsl) {
            SSL_shutdown(FSsl.get());
            FSsl.reset();
        }
        if (FSocket >= 0) {
            ::close(FSocket);
            FSocket = -1;
        }
    }

private:
    // A non-blocking connect to one address, waiting in short steps so a stop ends it.
    int ConnectOne(const addrinfo& address, std::stop_token stop) {
        const int fd =
            ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                     address.ai_protocol);
        if (fd < 0) {
            return -1;
        }
        if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
            FStop = stop;
            return fd;
        }
        if (errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        const auto until = TClock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        while (!stop.stop_requested() && MsLeft(until) > 0) {
            pollfd entry{fd, POLLOUT, 0};
            const int ready = ::poll(&entry, 1, std::min(kPollStepMs, MsLeft(until)));
            if (ready > 0) {
                int error = 0;
                socklen_t length = sizeof(error);
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                    FStop = stop;
                    return fd;
                }
                break;
            }
        }
        ::close(fd);
        return -1;
    }

    bool StartTls(const std::string& host, std::stop_token stop) {
        if (!FContext) {
            FContext.reset(SSL_CTX_new(TLS_client_method()));
            if (!FContext) {
                return false;
            }
            SSL_CTX_set_min_proto_version(FContext.get(), TLS1_2_VERSION);
            SSL_CTX_set_verify(FContext.get(), SSL_VERIFY_PEER, nullptr);
            const bool store = FOptions.CaFile.empty()
                                   ? SSL_CTX_set_default_verify_paths(FContext.get()) == 1
                                   : SSL_CTX_load_verify_locations(
                                         FContext.get(), FOptions.CaFile.c_str(), nullptr) == 1;
            if (!store) {
                FContext.reset();
                return false;
            }
        }
        FSsl.reset(SSL_new(FContext.get()));
        if (!FSsl || SSL_set_fd(FSsl.get(), FSocket) != 1) {
            return false;
        }
        // The certificate must name this host (or address).
        X509_VERIFY_PARAM* param = SSL_get0_param(FSsl.get());
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
            if (SSL_set1_host(FSsl.get(), host.c_str()) != 1) {
                return false;
            }
            // SNI; the library's macro for this casts the old way.
            SSL_ctrl(FSsl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(host.c_str()));
        }
        const auto until = TClock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        while (!stop.stop_requested()) {
            const int result = SSL_connect(FSsl.get());
            if (result == 1) {
                return SSL_get_verify_result(FSsl.get()) == X509_V_OK;
            }
            const int error = SSL_get_error(FSsl.get(), result);
            short events = 0;
            if (error == SSL_ERROR_WANT_READ) {
                events = POLLIN;
            } else if (error == SSL_ERROR_WANT_WRITE) {
                events = POLLOUT;
            } else {
                ERR_clear_error();
                return false;
            }
            if (MsLeft(until) == 0) {
                return false;
            }
            WaitFor(events, until);
        }
        return false;
    }

    // A plain socket reports readable only once this many bytes wait (or at the time-out), so
    // a slow station wakes the thread a few times a second instead of once per packet. TLS
    // records do not map onto socket bytes: there it stays 1.
    void SetLowWater(std::size_t bytes) {
        const int wanted =
            FSsl ? 1 : static_cast<int>(std::clamp<std::size_t>(bytes, 1, kMaxLowWater));
        if (FSocket >= 0 && wanted != FLowWater) {
            if (::setsockopt(FSocket, SOL_SOCKET, SO_RCVLOWAT, &wanted, sizeof(wanted)) == 0) {
                FLowWater = wanted;
            }
        }
    }

    // One read without waiting: >0 bytes, 0 nothing yet, -1 closed or failed (FClosed set).
    std::ptrdiff_t ReadSome(std::span<std::uint8_t> into) {
        if (FSocket < 0) {
            FClosed = true;
            return -1;
        }
        if (FSsl) {
            const int got = SSL_read(FSsl.get(), into.data(), static_cast<int>(into.size()));
            if (got > 0) {
                return got;
            }
            const int error = SSL_get_error(FSsl.get(), got);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                return 0;
            }
            ERR_clear_error();
            FClosed = true;
            return -1;
        }
        const ssize_t got = ::recv(FSocket, into.data(), into.size(), 0);
        if (got > 0) {
            return got;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return 0;
        }
        FClosed = true;
        return -1;
    }

    // Waits for events until the deadline or a stop; false on time-out or stop. Without the
    // wake-up descriptor it polls in short steps.
    bool WaitFor(short events, TClock::time_point until) {
        while (!FStop.stop_requested()) {
            const int left = MsLeft(until);
            if (left == 0) {
                return false;
            }
            pollfd entries[2] = {{FSocket, events, 0}, {FWake, POLLIN, 0}};
            const bool watched = FWake >= 0 && FStopWatch.has_value();
            const int ready =
                ::poll(entries, watched ? 2 : 1, watched ? left : std::min(kPollStepMs, left));
            if (ready > 0) {
                return (entries[0].revents & (events | POLLERR | POLLHUP)) != 0;
            }
            if (ready < 0 && errno != EINTR) {
                return false;
            }
        }
        return false;
    }

    TStreamTlsOptions FOptions;
    int FSocket = -1;
    bool FClosed = false;
    int FLowWater = 1;
    std::stop_token FStop;
    int FWake = -1; // eventfd written when FStop is requested
    std::optional<std::stop_callback<std::function<void()>>> FStopWatch;
    std::unique_ptr<SSL_CTX, TSslCtxFree> FContext;
    std::unique_ptr<SSL, TSslFree> FSsl;
};

} // namespace

std::unique_ptr<IStreamConnection> CreateSocketConnection(TStreamTlsOptions options) {
    return std::make_unique<TSocketConnection>(std::move(options));
}

void InstallStreamConnections(TStreamTlsOptions options) {
    SetStreamConnectionFactory([options] { return CreateSocketConnection(options); });
}
