#include "UTlsTestServer.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

TTlsTestServer::TTlsTestServer(std::string reply) : FReply(std::move(reply)) {
    FFolder = std::filesystem::temp_directory_path() /
              ("tunelark-tls-" + std::to_string(::getpid()) + "-" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(FFolder);
    const std::string f = FFolder.string();
    const std::string script =
        "cd '" + f +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj /CN=TunelarkTestCA >/dev/null 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
        "-subj /CN=localhost >/dev/null 2>&1 && "
        "printf 'subjectAltName=DNS:localhost\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 2 -extfile ext.cnf >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) {
        return;
    }
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(FListener, 8) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    FPort = ntohs(address.sin_port);
    FValid = true;
    FThread = std::thread([this] { Serve(); });
}

TTlsTestServer::~TTlsTestServer() {
    FStopping = true;
    if (FThread.joinable()) {
        FThread.join();
    }
    if (FListener >= 0) {
        ::close(FListener);
    }
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
}

void TTlsTestServer::Serve() {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(context, (FFolder / "server.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(context, (FFolder / "server.key").c_str(), SSL_FILETYPE_PEM);
    while (!FStopping) {
        pollfd entry{FListener, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        ++FConnections;
        timeval timeout{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char piece[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int got = SSL_read(ssl, piece, sizeof(piece));
                if (got <= 0) {
                    break;
                }
                request.append(piece, static_cast<std::size_t>(got));
            }
            for (std::size_t at = 0; at < FReply.size() && !FStopping;) {
                const int sent =
                    SSL_write(ssl, FReply.data() + at,
                              static_cast<int>(std::min<std::size_t>(16384, FReply.size() - at)));
                if (sent <= 0) {
                    break;
                }
                at += static_cast<std::size_t>(sent);
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(client);
    }
    SSL_CTX_free(context);
}
