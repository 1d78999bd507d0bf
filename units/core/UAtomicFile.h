#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

// Writes a file so that readers and crashes only ever see the old or the new content: the bytes
// go to a temporary file beside the target, which is flushed to disk and renamed over the target
// on Commit. A target that is a symbolic link stays one (the file it points to is replaced); the
// mode of a replaced file is kept, a new file gets the usual one. Without Commit the temporary
// file is removed. One thread at a time.
class TAtomicFile {
public:
    explicit TAtomicFile(const std::filesystem::path& target);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    [[nodiscard]] bool IsOpen() const { return FDescriptor >= 0; }
    // False once any write failed (a full disk, say); Commit then fails too.
    [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes);
    [[nodiscard]] bool Write(std::string_view text);
    // Flushes, closes and renames into place; the rename is made durable as well.
    [[nodiscard]] bool Commit();

private:
    std::filesystem::path FTarget;
    std::filesystem::path FTemp;
    int FDescriptor = -1;
    bool FFailed = false;
    bool FCommitted = false;
};

// The whole of text as the new content of fileName, atomically as above.
[[nodiscard]] bool SaveFileAtomically(const std::filesystem::path& fileName, std::string_view text);

// Removes the temporary files ("<name>.tmp-XXXXXX") that saves of target killed midway left
// behind, when older than age: a younger one may belong to a save running in another process.
void RemoveStaleTemporaries(const std::filesystem::path& target,
                            std::chrono::seconds age = std::chrono::seconds(60));
