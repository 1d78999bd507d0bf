#include "recording/URecordFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {
constexpr std::size_t kWriteBuffer = 64 * 1024;
}

TRecordFile::TOpen TRecordFile::Open(const std::string& path, bool replace) {
    static_cast<void>(Close());
    FError.clear();
    FSize = 0;
    // "x": created exclusively, so an existing file (or one made meanwhile) is never replaced.
    std::FILE* file = std::fopen(path.c_str(), replace ? "wb" : "wbx");
    if (file == nullptr) {
        const int error = errno;
        FError = std::strerror(error);
        return error == EEXIST ? TOpen::Exists : TOpen::Failed;
    }
    // A larger buffer: one write call per 64 KiB instead of one per 4 KiB chunk.
    std::setvbuf(file, nullptr, _IOFBF, kWriteBuffer);
    FFile.reset(file);
    FPath = path;
    return TOpen::Created;
}

bool TRecordFile::Append(const std::string& path) {
    static_cast<void>(Close());
    FError.clear();
    FSize = 0;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        FError = std::strerror(errno);
        return false;
    }
    std::setvbuf(file, nullptr, _IOFBF, kWriteBuffer);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    FSize = error ? 0 : size;
    FFile.reset(file);
    FPath = path;
    return true;
}

bool TRecordFile::CutBack(std::uint64_t size) {
    if (FFile || FPath.empty()) {
        return false;
    }
    std::error_code error;
    const auto onDisk = std::filesystem::file_size(FPath, error);
    if (error) {
        return false;
    }
    if (onDisk > size) {
        std::filesystem::resize_file(FPath, size, error);
    }
    FSize = std::min<std::uint64_t>(onDisk, size);
    return !error;
}

bool TRecordFile::Write(std::span<const std::uint8_t> bytes) {
    if (!FFile) {
        return false;
    }
    if (bytes.empty()) {
        return true;
    }
    errno = 0;
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), FFile.get());
    FSize += written;
    if (written != bytes.size()) {
        FError = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool TRecordFile::Close() {
    if (!FFile) {
        return true;
    }
    errno = 0;
    const bool flushed = std::fflush(FFile.get()) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(FFile.release()) == 0;
    if (!flushed || !closed) {
        FError = std::strerror(flushError != 0 ? flushError : (errno != 0 ? errno : EIO));
        return false;
    }
    return true;
}
