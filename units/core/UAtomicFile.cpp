#include "core/UAtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::filesystem::path ResolveLink(const std::filesystem::path& linkOrFile) {
    std::error_code error;
    if (std::filesystem::is_symlink(linkOrFile, error)) {
        const auto resolved = std::filesystem::weakly_canonical(linkOrFile, error);
        if (!error) {
            return resolved;
        }
    }
    return linkOrFile;
}

void SyncFolderOf(const std::filesystem::path& file) {
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

} // namespace

TAtomicFile::TAtomicFile(const std::filesystem::path& target) : FTarget(ResolveLink(target)) {
    if (FTarget.empty()) {
        return;
    }
    std::string pattern = FTarget.string() + ".tmp-XXXXXX";
    FDescriptor = mkostemp(pattern.data(), O_CLOEXEC);
    if (FDescriptor >= 0) {
        FTemp = pattern;
    }
}

TAtomicFile::~TAtomicFile() {
    if (FDescriptor >= 0) {
        close(FDescriptor);
    }
    if (!FCommitted && !FTemp.empty()) {
        unlink(FTemp.c_str());
    }
}

bool TAtomicFile::Write(std::span<const std::uint8_t> bytes) {
    if (FDescriptor < 0 || FFailed) {
        return false;
    }
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = write(FDescriptor, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            FFailed = true;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool TAtomicFile::Write(std::string_view text) {
    return Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size()));
}

bool TAtomicFile::Commit() {
    if (FDescriptor < 0 || FFailed || FCommitted) {
        return false;
    }
    struct stat existing {};
    if (stat(FTarget.c_str(), &existing) == 0) {
        fchmod(FDescriptor, existing.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(FDescriptor, 0666 & ~mask);
    }
    bool ok = fsync(FDescriptor) == 0;
    ok = (close(FDescriptor) == 0) && ok;
    FDescriptor = -1;
    if (!ok || std::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
        return false;
    }
    FCommitted = true;
    SyncFolderOf(FTarget);
    return true;
}

bool SaveFileAtomically(const std::filesystem::path& fileName, std::string_view text) {
    TAtomicFile file(fileName);
    return file.Write(text) && file.Commit();
}

void RemoveStaleTemporaries(const std::filesystem::path& target, std::chrono::seconds age) {
    const std::filesystem::path resolved = ResolveLink(target);
    if (resolved.empty()) {
        return;
    }
    const std::string prefix = resolved.filename().string() + ".tmp-";
    const auto oldest = std::filesystem::file_time_type::clock::now() - age;
    std::error_code error;
    std::filesystem::directory_iterator it(resolved.parent_path(), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) {
            continue;
        }
        std::error_code ignored;
        const auto written = std::filesystem::last_write_time(it->path(), ignored);
        if (!ignored && written < oldest) {
            std::filesystem::remove(it->path(), ignored);
        }
    }
}
