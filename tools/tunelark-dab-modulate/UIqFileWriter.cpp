#include "tunelark-dab-modulate/UIqFileWriter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

bool EndsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TIqFormat IqFormatOf(const std::filesystem::path& file) {
    const auto name = file.filename().string();
    if (EndsWith(name, ".s16") || EndsWith(name, ".s16.iq")) {
        return TIqFormat::ifS16;
    }
    if (EndsWith(name, ".cf32") || EndsWith(name, ".cf32.iq") || EndsWith(name, ".raw")) {
        return TIqFormat::ifCf32;
    }
    return TIqFormat::ifU8;
}

TIqFileWriter::TIqFileWriter(const std::filesystem::path& file, TIqFormat format)
    : FFile(file, std::ios::binary | std::ios::trunc), FFormat(format) {}

bool TIqFileWriter::Write(std::span<const TIqSample> samples) {
    if (FFormat == TIqFormat::ifCf32) {
        FFile.write(reinterpret_cast<const char*>(samples.data()),
                    static_cast<std::streamsize>(samples.size() * sizeof(TIqSample)));
        return static_cast<bool>(FFile);
    }
    const auto clip = [](float v) { return std::clamp(v, -1.f, 1.f); };
    if (FFormat == TIqFormat::ifS16) {
        std::vector<std::int16_t> out(samples.size() * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            out[2 * i] = static_cast<std::int16_t>(std::lround(clip(samples[i].real()) * 32767.f));
            out[2 * i + 1] =
                static_cast<std::int16_t>(std::lround(clip(samples[i].imag()) * 32767.f));
        }
        FFile.write(reinterpret_cast<const char*>(out.data()),
                    static_cast<std::streamsize>(out.size() * sizeof(std::int16_t)));
        return static_cast<bool>(FFile);
    }
    std::vector<std::uint8_t> out(samples.size() * 2);
    const auto toU8 = [&](float v) {
        return static_cast<std::uint8_t>(
            std::clamp(std::lround(clip(v) * 127.5f + 127.5f), 0L, 255L));
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out[2 * i] = toU8(samples[i].real());
        out[2 * i + 1] = toU8(samples[i].imag());
    }
    FFile.write(reinterpret_cast<const char*>(out.data()),
                static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(FFile);
}
