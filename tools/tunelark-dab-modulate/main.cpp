// tunelark-dab-modulate: an ETI-NI recording as a mode I baseband (I/Q) file, as a stick would
// deliver it at 2.048 Msps, optionally spoilt by a simulated channel.
//
//   tunelark-dab-modulate [options] IN.eti OUT.{u8,s16,cf32}
//     --snr DB            white noise, signal to noise ratio in the ensemble's 1.536 MHz
//     --cfo HZ            carrier frequency offset
//     --sro PPM           sample-rate offset of the receiving clock
//     --echo DELAY:DB     an echo, DELAY samples after the direct path (repeatable)
//     --dc I:Q            a DC offset
//     --quantise LEVEL    8-bit sampling with full scale at LEVEL (clips beyond it)
//     --loops N           the recording N times over (default 1)
//     --seconds S         stop after S seconds of baseband
//     --lead-ms MS        noise-only (or silent) lead-in before the first frame
//     --seed N            noise seed

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "rtkdab/UEtiParser.h"
#include "tunelark-dab-modulate/UChannelSimulator.h"
#include "tunelark-dab-modulate/UEtiEncoder.h"
#include "tunelark-dab-modulate/UIqFileWriter.h"
#include "tunelark-dab-modulate/UOfdmModulator.h"

namespace {

[[noreturn]] void Usage(const std::string& message = {}) {
    if (!message.empty()) {
        std::cerr << "tunelark-dab-modulate: " << message << "\n";
    }
    std::cerr << "usage: tunelark-dab-modulate [--snr DB] [--cfo HZ] [--sro PPM] "
                 "[--echo DELAY:DB]... [--dc I:Q] [--quantise LEVEL] [--loops N] [--seconds S] "
                 "[--lead-ms MS] [--seed N] IN.eti OUT.{u8,s16,cf32}\n";
    std::exit(2);
}

float Number(const std::string& text) {
    try {
        std::size_t used = 0;
        const float value = std::stof(text, &used);
        if (used != text.size()) {
            Usage("not a number: " + text);
        }
        return value;
    } catch (const std::exception&) {
        Usage("not a number: " + text);
    }
}

std::pair<float, float> Pair(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        Usage("expected A:B, got " + text);
    }
    return {Number(text.substr(0, colon)), Number(text.substr(colon + 1))};
}

} // namespace

int main(int argc, char** argv) {
    TChannelOptions channel;
    bool spoil = false;
    int loops = 1;
    double seconds = 0;
    double leadMs = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--snr") {
            channel.SnrDb = Number(value());
            spoil = true;
        } else if (arg == "--cfo") {
            channel.FrequencyOffsetHz = Number(value());
            spoil = true;
        } else if (arg == "--sro") {
            channel.SampleRateOffsetPpm = Number(value());
            spoil = true;
        } else if (arg == "--echo") {
            const auto [delay, gain] = Pair(value());
            if (delay < 0 || delay > 100000) {
                Usage("echo delay out of range");
            }
            channel.Echoes.push_back({static_cast<int>(delay), gain, 0.f});
            spoil = true;
        } else if (arg == "--dc") {
            const auto [re, im] = Pair(value());
            channel.DcOffset = {re, im};
            spoil = true;
        } else if (arg == "--quantise") {
            channel.QuantiseFullScale = Number(value());
            spoil = true;
        } else if (arg == "--loops") {
            loops = static_cast<int>(Number(value()));
        } else if (arg == "--seconds") {
            seconds = Number(value());
        } else if (arg == "--lead-ms") {
            leadMs = Number(value());
        } else if (arg == "--seed") {
            channel.Seed = static_cast<std::uint32_t>(Number(value()));
        } else if (arg == "-h" || arg == "--help") {
            Usage();
        } else if (!arg.empty() && arg[0] == '-') {
            Usage("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2 || loops < 1) {
        Usage();
    }
    std::ifstream in(files[0], std::ios::binary);
    if (!in) {
        Usage("cannot read " + files[0]);
    }
    std::vector<std::uint8_t> eti((std::istreambuf_iterator<char>(in)), {});
    TIqFileWriter writer(files[1], IqFormatOf(files[1]));
    if (!writer.IsOpen()) {
        Usage("cannot write " + files[1]);
    }
    const auto limit =
        seconds > 0 ? static_cast<std::uint64_t>(seconds * kDabSampleRate) : UINT64_MAX;
    std::uint64_t written = 0;
    TEtiEncoder encoder;
    TOfdmModulator modulator;
    TChannelSimulator simulator(channel);
    std::vector<TIqSample> clean;
    std::vector<TIqSample> spoilt;
    const auto emit = [&](std::vector<TIqSample>& samples) {
        std::span<const TIqSample> out = samples;
        if (spoil) {
            spoilt.clear();
            simulator.Process(samples, spoilt);
            out = spoilt;
        }
        if (out.size() > limit - written) {
            out = out.first(limit - written);
        }
        if (!writer.Write(out)) {
            Usage("cannot write " + files[1]);
        }
        written += out.size();
    };
    if (leadMs > 0) {
        clean.assign(static_cast<std::size_t>(leadMs * kDabSampleRate / 1000), TIqSample{});
        emit(clean);
    }
    std::uint64_t frames = 0;
    for (int loop = 0; loop < loops && written < limit; ++loop) {
        for (std::size_t at = 0; at + kEtiFrameSize <= eti.size() && written < limit;
             at += kEtiFrameSize) {
            const auto bits =
                encoder.Push(std::span<const std::uint8_t>(eti).subspan(at, kEtiFrameSize));
            if (!bits) {
                continue;
            }
            clean.clear();
            if (!modulator.Modulate(bits->Fic, bits->Msc, clean)) {
                Usage("modulator refused a frame");
            }
            emit(clean);
            ++frames;
        }
    }
    std::cerr << "tunelark-dab-modulate: " << frames << " transmission frames, " << written
              << " samples (" << static_cast<double>(written) / kDabSampleRate << " s)\n";
    return frames > 0 ? 0 : 1;
}
