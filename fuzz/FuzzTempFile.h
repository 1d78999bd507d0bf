#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <unistd.h>

// A file under /dev/shm (or the temp folder) holding the fuzz input, for readers that take a
// path. One per process; rewritten for every input.
inline const std::filesystem::path& FuzzInputFile(const char* suffix) {
    static const std::filesystem::path path = [suffix] {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm", error)
                                                 ? std::filesystem::path("/dev/shm")
                                                 : std::filesystem::temp_directory_path();
        return folder / ("tunelark-fuzz-" + std::to_string(::getpid()) + suffix);
    }();
    return path;
}

inline void WriteFuzzInput(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}
