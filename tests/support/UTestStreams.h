#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "support/UTestHttpServer.h"

// Test audio and ICY streams for the player's tests.

// Two seconds of a 1 kHz MP3 (64 kbit/s), made once per process with the ffmpeg command;
// empty when that command is missing.
const std::string& TestMp3Bytes();

// Interval of the ICY metadata blocks the test streams send, in audio bytes.
inline constexpr std::size_t kTestMetaInt = 4096;

// "StreamTitle='...';" as an ICY metadata block: the length byte (in 16-byte units), then the
// text padded with zeros.
std::string IcyMetaBlock(const std::string& title);

// The title a test stream announces; the test changes it while the server thread reads it.
class TStreamTitle {
public:
    explicit TStreamTitle(std::string title) : FTitle(std::move(title)) {}
    void Set(std::string title) {
        std::lock_guard guard(FLock);
        FTitle = std::move(title);
    }
    [[nodiscard]] std::string Get() const {
        std::lock_guard guard(FLock);
        return FTitle;
    }

private:
    mutable std::mutex FLock;
    std::string FTitle;
};

// Serves the test MP3 `repeats` times as an ICY stream whose title is read from title at every
// metadata block, then closes the connection. headers ("icy-genre: Pop\r\n" ...), when given,
// stand in the reply's head in place of "icy-name: Test".
TTestHandler IcyStream(std::shared_ptr<TStreamTitle> title, int repeats = 1,
                       std::string headers = {});
