#include "support/UTestStreams.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

const std::string& TestMp3Bytes() {
    static const std::string bytes = [] {
        const auto file = std::filesystem::temp_directory_path() /
                          ("tunelark-test-" + std::to_string(::getpid()) + ".mp3");
        const std::string command =
            "ffmpeg -loglevel error -y -f lavfi -i "
            "sine=frequency=1000:duration=2:sample_rate=44100 -c:a libmp3lame -b:a 64k " +
            file.string();
        if (std::system(command.c_str()) != 0) {
            return std::string();
        }
        std::ifstream in(file, std::ios::binary);
        std::stringstream data;
        data << in.rdbuf();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return data.str();
    }();
    return bytes;
}

std::string IcyMetaBlock(const std::string& title) {
    std::string text = "StreamTitle='" + title + "';";
    const std::size_t blocks = (text.size() + 15) / 16;
    text.resize(blocks * 16, '\0');
    return std::string(1, static_cast<char>(blocks)) + text;
}

TTestHandler IcyStream(std::shared_ptr<TStreamTitle> title, int repeats, std::string headers) {
    return [title, repeats, headers](const TTestRequest&, TTestConnection& connection) {
        const std::string head = "ICY 200 OK\r\ncontent-type: audio/mpeg\r\n" +
                                 (headers.empty() ? std::string("icy-name: Test\r\n") : headers) +
                                 "icy-metaint: " + std::to_string(kTestMetaInt) + "\r\n\r\n";
        if (!connection.Write(head)) {
            return;
        }
        std::size_t sinceMeta = 0;
        const std::string& audio = TestMp3Bytes();
        for (int r = 0; r < repeats; ++r) {
            for (std::size_t pos = 0; pos < audio.size();) {
                const std::size_t chunk = std::min(kTestMetaInt - sinceMeta, audio.size() - pos);
                if (!connection.Write(std::string_view(audio).substr(pos, chunk))) {
                    return;
                }
                pos += chunk;
                sinceMeta += chunk;
                if (sinceMeta == kTestMetaInt) {
                    if (!connection.Write(IcyMetaBlock(title->Get()))) {
                        return;
                    }
                    sinceMeta = 0;
                    if (!connection.Wait(std::chrono::milliseconds(100))) {
                        return;
                    }
                }
            }
        }
    };
}
