// tunelark_dab_receiver_bench: how well the receiver decodes one DAB+ service from a baseband
// recording, read as fast as the receiver takes it. Prints key=value lines for
// receiver-vs-welle.py.
//
//   tunelark_dab_receiver_bench [--subchannel ID] [--eti REF.eti] IN.{u8,s16,cf32}
//     the recording through TDabReceiver (the FIC and sub-channel ID only, unless --eti asks
//     for all of them to compare with the ETI recording the signal was made from)
//   tunelark_dab_receiver_bench --msc DUMP --bytes-per-frame N
//     the same audio counts on a sub-channel's byte stream dumped by another receiver
//
// Audio counts: super frames delivered (Reed-Solomon corrected, firecode good), super frame
// slots of 120 ms after the first one that brought none, and access units failing their CRC;
// audio_errors is the number of access units lost either way.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "core/UCrc.h"
#include "dab/USuperframe.h"
#include "rtkdab/UDabReceiver.h"
#include "rtkdab/UDabTables.h"
#include "rtkdab/UEtiParser.h"
#include "rtkdab/USubChannel.h"
#include "tunelark-dab-modulate/UIqFileWriter.h"

namespace {

constexpr double kEtiFrameSeconds = 0.024;
constexpr int kFramesPerSuperframe = 5;

[[noreturn]] void Usage() {
    std::cerr << "usage: tunelark_dab_receiver_bench [--subchannel ID] [--eti REF.eti] "
                 "IN.{u8,s16,cf32}\n"
                 "       tunelark_dab_receiver_bench --msc DUMP --bytes-per-frame N\n";
    std::exit(2);
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Counts the audio of one DAB+ sub-channel from its per-frame bytes.
class TAudioCounter {
public:
    // now: the time in the signal (or in the stream) at which these bytes were complete.
    void Push(std::span<const std::uint8_t> data, double now) {
        if (!FAssembler) {
            FAssembler.emplace(data.size());
        }
        FAssembler->Push(data, [this, now](std::span<const std::uint8_t> unit) {
            ++FSuperframes;
            const auto format = ReadSuperframeFormat(unit);
            if (!format) {
                ++FBadFormat;
                return;
            }
            FAusPerSuperframe = format->NumAus;
            int bad = 0;
            for (int k = 0; k < format->NumAus; ++k) {
                const auto au =
                    unit.subspan(format->AuStart[k], format->AuStart[k + 1] - format->AuStart[k]);
                if (!kCrc16Ccitt.Check(au)) {
                    ++bad;
                }
            }
            FAus += static_cast<std::uint64_t>(format->NumAus);
            FAuCrcErrors += static_cast<std::uint64_t>(bad);
            if (!FFirstAudio && bad == 0) {
                FFirstAudio = now;
            }
        });
        FLast = now;
    }

    void Print(double end) const {
        // Slots from the first good super frame to the end, less the one that may still be
        // incomplete there.
        std::uint64_t slots = 0;
        if (FFirstAudio) {
            const double span = end - *FFirstAudio;
            slots = 1 + static_cast<std::uint64_t>(
                            std::max(0.0, span / (kFramesPerSuperframe * kEtiFrameSeconds) - 1.0));
        }
        const std::uint64_t missing = slots > FSuperframes ? slots - FSuperframes : 0;
        std::printf("superframes=%llu\nsuperframe_slots=%llu\nsuperframes_missing=%llu\n",
                    static_cast<unsigned long long>(FSuperframes),
                    static_cast<unsigned long long>(slots),
                    static_cast<unsigned long long>(missing));
        std::printf("rs_uncorrectable=%llu\nrs_corrected_bytes=%llu\nsync_losses=%llu\n",
                    static_cast<unsigned long long>(FAssembler ? FAssembler->Uncorrectable() : 0),
                    static_cast<unsigned long long>(FAssembler ? FAssembler->CorrectedBytes() : 0),
                    static_cast<unsigned long long>(FAssembler ? FAssembler->SyncLosses() : 0));
        std::printf("aus=%llu\nau_crc_errors=%llu\n", static_cast<unsigned long long>(FAus),
                    static_cast<unsigned long long>(FAuCrcErrors));
        const std::uint64_t lost =
            FFirstAudio ? (missing + FBadFormat) * static_cast<std::uint64_t>(FAusPerSuperframe) +
                              FAuCrcErrors
                        : UINT64_MAX;
        std::printf("audio_errors=%s\n", FFirstAudio ? std::to_string(lost).c_str() : "no_audio");
        std::printf("first_audio_s=%s\n",
                    FFirstAudio ? std::to_string(*FFirstAudio).c_str() : "none");
    }

private:
    std::optional<TSuperframeAssembler> FAssembler;
    std::uint64_t FSuperframes = 0;
    std::uint64_t FBadFormat = 0;
    std::uint64_t FAus = 0;
    std::uint64_t FAuCrcErrors = 0;
    int FAusPerSuperframe = 0;
    std::optional<double> FFirstAudio;
    double FLast = 0.0;
};

std::vector<std::uint8_t> ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << file << "\n";
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(in), {}};
}

int RunMsc(const std::string& file, std::size_t bytesPerFrame) {
    const auto bytes = ReadAll(file);
    TAudioCounter counter;
    std::size_t frames = 0;
    for (std::size_t at = 0; at + bytesPerFrame <= bytes.size(); at += bytesPerFrame) {
        ++frames;
        counter.Push(std::span(bytes).subspan(at, bytesPerFrame),
                     static_cast<double>(frames) * kEtiFrameSeconds);
    }
    std::printf("stream_s=%.3f\n", static_cast<double>(frames) * kEtiFrameSeconds);
    counter.Print(static_cast<double>(frames) * kEtiFrameSeconds);
    return 0;
}

// Compares the receiver's ETI frames with the recording the signal was made from (looped as
// often as the signal needs): FIBs in the same frame, sub-channel data 15 CIFs later.
class TEtiComparer {
public:
    explicit TEtiComparer(const std::string& file) : FBytes(ReadAll(file)) {
        for (std::size_t at = 0; at + kEtiFrameSize <= FBytes.size(); at += kEtiFrameSize) {
            if (const auto frame = ParseEtiFrame(std::span(FBytes).subspan(at, kEtiFrameSize))) {
                FFrames.push_back(*frame);
            }
        }
    }

    void Push(const TEtiFrame& frame) {
        const std::size_t n = FFrames.size();
        if (n == 0) {
            return;
        }
        if (!FShift) {
            // The first frame with a FIC found in the recording fixes the alignment.
            for (std::size_t i = 0; i < n; ++i) {
                if (std::ranges::equal(FFrames[i].Fic, frame.Fic)) {
                    FShift = i;
                    break;
                }
            }
            if (!FShift) {
                ++FFicMismatches;
                return;
            }
        }
        const std::size_t k = FSeen++;
        const auto& in = FFrames[(*FShift + k) % n];
        FFicMismatches += std::ranges::equal(in.Fic, frame.Fic) ? 0 : 1;
        ++FFicCompared;
        if (k < kTimeInterleaveDepth - 1) {
            return; // the time interleaver is not full yet
        }
        const auto& sent = FFrames[(*FShift + k - (kTimeInterleaveDepth - 1)) % n];
        if (frame.SubChannels.size() < sent.SubChannels.size()) {
            ++FIncomplete;
            return;
        }
        for (const auto& sub : sent.SubChannels) {
            const auto got =
                std::ranges::find(frame.SubChannels, sub.SubChId, &TEtiSubChannel::SubChId);
            if (got == frame.SubChannels.end() || !std::ranges::equal(got->Data, sub.Data)) {
                ++FDataMismatches;
            }
            ++FDataCompared;
        }
    }

    void Print() const {
        std::printf("fic_compared=%llu\nfic_mismatches=%llu\n",
                    static_cast<unsigned long long>(FFicCompared),
                    static_cast<unsigned long long>(FFicMismatches));
        std::printf("subchannel_frames_compared=%llu\nsubchannel_mismatches=%llu\n",
                    static_cast<unsigned long long>(FDataCompared),
                    static_cast<unsigned long long>(FDataMismatches));
        std::printf("identical=%d\n", FFicCompared > 0 && FFicMismatches == 0 &&
                                              FDataCompared > 0 && FDataMismatches == 0
                                          ? 1
                                          : 0);
    }

private:
    std::vector<std::uint8_t> FBytes;
    std::vector<TEtiFrame> FFrames;
    std::optional<std::size_t> FShift;
    std::size_t FSeen = 0;
    std::uint64_t FFicCompared = 0;
    std::uint64_t FFicMismatches = 0;
    std::uint64_t FDataCompared = 0;
    std::uint64_t FDataMismatches = 0;
    std::uint64_t FIncomplete = 0;
};

void ToSamples(std::span<const std::uint8_t> bytes, TIqFormat format, std::vector<TIqSample>& out) {
    out.clear();
    if (format == TIqFormat::ifU8) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            out.emplace_back((static_cast<float>(bytes[i]) - 127.5f) / 127.5f,
                             (static_cast<float>(bytes[i + 1]) - 127.5f) / 127.5f);
        }
    } else if (format == TIqFormat::ifS16) {
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
            const auto value = [&](std::size_t at) {
                return static_cast<float>(
                           static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8))) /
                       32767.f;
            };
            out.emplace_back(value(i), value(i + 2));
        }
    } else {
        out.resize(bytes.size() / sizeof(TIqSample));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(TIqSample));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::optional<int> subChannel;
    std::string eti;
    std::string msc;
    std::size_t bytesPerFrame = 0;
    std::string input;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
            }
            return argv[++i];
        };
        if (arg == "--subchannel") {
            subChannel = std::stoi(value());
        } else if (arg == "--eti") {
            eti = value();
        } else if (arg == "--msc") {
            msc = value();
        } else if (arg == "--bytes-per-frame") {
            bytesPerFrame = std::stoul(value());
        } else if (!arg.empty() && arg[0] == '-') {
            Usage();
        } else {
            input = arg;
        }
    }
    if (!msc.empty()) {
        if (bytesPerFrame == 0) {
            Usage();
        }
        return RunMsc(msc, bytesPerFrame);
    }
    if (input.empty()) {
        Usage();
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << input << "\n";
        return 1;
    }
    const TIqFormat format = IqFormatOf(input);
    const std::size_t bytesPerSample =
        format == TIqFormat::ifU8 ? 2 : (format == TIqFormat::ifS16 ? 4 : 8);

    std::optional<TEtiComparer> comparer;
    if (!eti.empty()) {
        comparer.emplace(eti);
    }
    TAudioCounter audio;
    std::uint64_t pushed = 0; // samples, including the piece being pushed
    std::uint64_t etiFrames = 0;
    std::optional<double> firstFrame;
    TDabReceiver receiver([&](std::span<const std::uint8_t> bytes) {
        const double now = static_cast<double>(pushed) / kDabSampleRate;
        ++etiFrames;
        if (!firstFrame) {
            firstFrame = now;
        }
        const auto frame = ParseEtiFrame(bytes);
        if (!frame) {
            return;
        }
        if (comparer) {
            comparer->Push(*frame);
        }
        if (subChannel) {
            for (const auto& sub : frame->SubChannels) {
                if (sub.SubChId == *subChannel) {
                    audio.Push(sub.Data, now);
                }
            }
        }
    });
    if (!comparer) {
        receiver.SetSubChannels(subChannel
                                    ? std::set<std::uint8_t>{static_cast<std::uint8_t>(*subChannel)}
                                    : std::set<std::uint8_t>{});
    }

    // Pieces of 4 ms, so the times above are that exact.
    constexpr std::size_t kPiece = 8192;
    std::vector<std::uint8_t> bytes(kPiece * bytesPerSample);
    std::vector<TIqSample> samples;
    while (in) {
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        ToSamples(std::span(bytes).first(got), format, samples);
        pushed += samples.size();
        receiver.Push(samples);
    }
    const double signal = static_cast<double>(pushed) / kDabSampleRate;
    const auto stats = receiver.Stats();
    std::printf("signal_s=%.3f\ncpu_s=%.3f\neti_frames=%llu\nfirst_frame_s=%s\n", signal,
                CpuSeconds(), static_cast<unsigned long long>(etiFrames),
                firstFrame ? std::to_string(*firstFrame).c_str() : "none");
    std::printf("fibs=%llu\nfib_crc_errors=%llu\nsnr_db=%.1f\ncfo_hz=%.0f\nsro_ppm=%.1f\n",
                static_cast<unsigned long long>(stats.Decoder.Fibs),
                static_cast<unsigned long long>(stats.Decoder.FibCrcErrors), stats.Ofdm.SnrDb,
                stats.Ofdm.FrequencyOffsetHz, stats.Ofdm.SampleRateOffsetPpm);
    if (subChannel) {
        audio.Print(signal);
    }
    if (comparer) {
        comparer->Print();
    }
    return 0;
}
