#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

// One recording file, opened only when no file of that name exists (never replaces one).
// Not thread-safe: its owner serialises Write and Close.
class TRecordFile {
public:
    enum class TOpen : std::uint8_t { Created, Exists, Failed };

    TRecordFile() = default;
    ~TRecordFile() { static_cast<void>(Close()); }
    TRecordFile(const TRecordFile&) = delete;
    TRecordFile& operator=(const TRecordFile&) = delete;

    // Creates path exclusively; Exists when the name is taken. With replace an existing file
    // is truncated (recording what plays).
    [[nodiscard]] TOpen Open(const std::string& path, bool replace = false);
    // Opens path to go on at its end (created when missing): a recording resuming its own file
    // after a write failure. Size() starts at the present length.
    [[nodiscard]] bool Append(const std::string& path);
    // All bytes or false (disk full, write error); the error text is kept in Error().
    [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes);
    // Flushes and closes; false when the last bytes could not be written.
    [[nodiscard]] bool Close();
    // After Close: shortens the file on disk to at most size bytes (a failed write leaves a
    // partial last frame behind). False when the file could not be measured or shortened.
    bool CutBack(std::uint64_t size);

    [[nodiscard]] bool IsOpen() const { return FFile != nullptr; }
    [[nodiscard]] const std::string& Path() const { return FPath; }
    [[nodiscard]] std::uint64_t Size() const { return FSize; }
    [[nodiscard]] const std::string& Error() const { return FError; }

private:
    struct TCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, TCloser> FFile;
    std::string FPath;
    std::string FError;
    std::uint64_t FSize = 0;
};
