#include "support/DabFixture.h"

#include <fstream>
#include <iterator>

#include "rtkdab/USubChannel.h"
#include "tunelark-dab-modulate/UEtiEncoder.h"
#include "tunelark-dab-modulate/UIqFileWriter.h"
#include "tunelark-dab-modulate/UOfdmModulator.h"

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ForEachEtiFrame(const std::filesystem::path& file,
                     const std::function<void(const TEtiFrame&, std::size_t)>& fn) {
    const auto bytes = ReadFile(file);
    for (std::size_t i = 0; (i + 1) * kEtiFrameSize <= bytes.size(); ++i) {
        const auto frame =
            ParseEtiFrame(std::span(bytes).subspan(i * kEtiFrameSize, kEtiFrameSize));
        if (frame) {
            fn(*frame, i);
        }
    }
}

std::vector<TDeliveredUnit> SubChannelUnits(const std::filesystem::path& file, std::uint8_t subChId,
                                            bool dabPlus) {
    std::vector<TDeliveredUnit> units;
    std::unique_ptr<TSuperframeAssembler> superframes;
    TLayer2Assembler layer2;
    ForEachEtiFrame(file, [&](const TEtiFrame& frame, std::size_t index) {
        for (const auto& sub : frame.SubChannels) {
            if (sub.SubChId != subChId) {
                continue;
            }
            const TUnitSink sink = [&](std::span<const std::uint8_t> unit) {
                units.push_back({{unit.begin(), unit.end()}, index});
            };
            if (dabPlus) {
                if (!superframes) {
                    superframes = std::make_unique<TSuperframeAssembler>(sub.Data.size());
                }
                superframes->Push(sub.Data, sink);
            } else {
                layer2.Push(sub.Data, sink);
            }
        }
    });
    return units;
}

double ToneFrequency(std::span<const float> samples, int sampleRate) {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) {
                first = i;
            }
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) {
        return 0;
    }
    return static_cast<double>(crossings - 1) * sampleRate / static_cast<double>(last - first);
}

bool WriteIqRecording(const std::filesystem::path& eti, const std::filesystem::path& out,
                      const std::optional<TChannelOptions>& channel, std::size_t maxEtiFrames) {
    const auto bytes = ReadFile(eti);
    TIqFileWriter writer(out, IqFormatOf(out));
    if (bytes.empty() || !writer.IsOpen()) {
        return false;
    }
    TEtiEncoder encoder;
    TOfdmModulator modulator;
    std::optional<TChannelSimulator> simulator;
    if (channel) {
        simulator.emplace(*channel);
    }
    std::vector<TIqSample> clean;
    std::vector<TIqSample> spoilt;
    for (std::size_t at = 0;
         at + kEtiFrameSize <= bytes.size() && at / kEtiFrameSize < maxEtiFrames;
         at += kEtiFrameSize) {
        const auto bits = encoder.Push(std::span(bytes).subspan(at, kEtiFrameSize));
        if (!bits) {
            continue;
        }
        clean.clear();
        if (!modulator.Modulate(bits->Fic, bits->Msc, clean)) {
            return false;
        }
        if (simulator) {
            spoilt.clear();
            simulator->Process(clean, spoilt);
        }
        if (!writer.Write(simulator ? spoilt : clean)) {
            return false;
        }
    }
    return true;
}

THardFrameBits RandomFrameBits(std::mt19937& random) {
    std::bernoulli_distribution bit;
    THardFrameBits bits{std::vector<std::uint8_t>(kFicBitsPerFrame),
                        std::vector<std::uint8_t>(kMscBitsPerFrame)};
    for (auto* part : {&bits.Fic, &bits.Msc}) {
        for (auto& b : *part) {
            b = bit(random) ? 1 : 0;
        }
    }
    return bits;
}
