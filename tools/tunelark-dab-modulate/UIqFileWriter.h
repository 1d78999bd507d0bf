#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>

#include "rtkdab/UDabFrame.h"

// The sample formats of baseband recordings: unsigned 8 bit as a stick's driver delivers it
// (offset 127.5), signed 16 bit little endian, and 32-bit float pairs.
enum class TIqFormat : std::uint8_t { ifU8, ifS16, ifCf32 };

// The format a file name asks for: ".s16", ".cf32" (or ".raw"/".cf32.iq"), else 8 bit.
[[nodiscard]] TIqFormat IqFormatOf(const std::filesystem::path& file);

// Writes samples in one of those formats; full scale is 1.0, and what lies beyond it clips.
class TIqFileWriter {
public:
    TIqFileWriter(const std::filesystem::path& file, TIqFormat format);
    [[nodiscard]] bool IsOpen() const { return FFile.is_open(); }
    bool Write(std::span<const TIqSample> samples);

private:
    std::ofstream FFile;
    TIqFormat FFormat;
};
