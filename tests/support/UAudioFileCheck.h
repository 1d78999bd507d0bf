#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/UFFmpegDecoder.h"
#include "support/URunProgram.h"

// What ffprobe reports of a file's first audio stream: "codec,rate,channels"; empty when it
// finds none or fails.
inline std::string ProbeAudio(const std::filesystem::path& file) {
    const TProgramRun run = RunProgram("ffprobe -v error -select_streams a:0 -show_entries "
                                       "stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                                       file.string() + "'");
    if (run.ExitCode != 0) {
        return {};
    }
    std::string out = run.Output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// The first channel of a whole file decoded by our engine's decoder at rate; empty when it does
// not decode.
inline std::vector<float> DecodeFirstChannel(const std::filesystem::path& file,
                                             std::uint32_t rate) {
    TDecoderOptions options;
    options.OutRate = rate;
    std::int64_t size = 0;
    auto decoder = OpenFFmpegUrl(file.string(), options, size);
    std::vector<float> first;
    if (!decoder) {
        return first;
    }
    const std::uint32_t chans = decoder->Format().Chans;
    std::vector<float> pcm;
    while (decoder->Decode(pcm)) {
    }
    for (std::size_t i = 0; chans > 0 && i < pcm.size(); i += chans) {
        first.push_back(pcm[i]);
    }
    return first;
}
