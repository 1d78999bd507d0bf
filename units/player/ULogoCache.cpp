#include "player/ULogoCache.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>
#include <vector>

#include "core/UAtomicFile.h"
#include "core/UDownload.h"
#include "core/UUrl.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogoServicePath = "/Quarn/logos.php?image=";

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

bool IsRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The non-empty parts of a path, so that "/a/b/" and "/a/b" compare equal.
std::vector<fs::path> PartsOf(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const auto& part : path) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

} // namespace

std::uint32_t LogoCrc32(std::string_view bytes) {
    std::uint32_t crc = 0;
    for (const char c : bytes) {
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFFu] ^ (crc >> 8);
    }
    return crc;
}

std::string LogoFileName(std::string_view text, std::string_view ext) {
    std::string name = std::to_string(LogoCrc32(text));
    name += ext;
    for (char& c : name) {
        c = LowerAscii(c);
    }
    return name;
}

std::string LogoFileNamePart(std::string_view thumbNail) {
    const auto slash = thumbNail.find_last_of("/\\");
    const std::string_view name =
        slash == std::string_view::npos ? thumbNail : thumbNail.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || HasControlCharacter(name)) {
        return {};
    }
    return std::string(name);
}

std::string LogoServiceUrl(std::string_view server, std::string_view fileName) {
    while (!server.empty() && server.back() == '/') {
        server.remove_suffix(1);
    }
    if (server.empty()) {
        return {};
    }
    std::string url = HasScheme(server) ? std::string(server) : "https://" + std::string(server);
    url += kLogoServicePath;
    url += UrlEncode(fileName);
    return url;
}

std::string CachedLogo(std::string_view name, const fs::path& logoDir, std::string_view server,
                       bool* downloadFailed) {
    if (downloadFailed != nullptr) {
        *downloadFailed = false;
    }
    if (name.empty()) {
        return {};
    }
    const fs::path local = logoDir / fs::path(name);
    if (!IsRegularFile(local)) {
        const std::string url = LogoServiceUrl(server, name);
        // A failed download leaves nothing behind; the check below then gives "".
        if (!url.empty() && !DownloadPictureToFile(url, local) && downloadFailed != nullptr) {
            *downloadFailed = true;
        }
    }
    return IsRegularFile(local) ? local.string() : std::string();
}

std::string ResolveLogo(std::string_view thumbNail, const fs::path& logoDir,
                        std::string_view server) {
    if (thumbNail.empty() || HasScheme(thumbNail)) {
        return std::string(thumbNail);
    }
    // A reference with control characters names no usable file (a NUL would even cut the path
    // short), so it is neither used as it stands nor reduced to a cache name.
    if (HasControlCharacter(thumbNail)) {
        return {};
    }
    if (IsRegularFile(fs::path(thumbNail))) {
        return std::string(thumbNail);
    }
    return CachedLogo(LogoFileNamePart(thumbNail), logoDir, server);
}

bool IsInsideFolder(const fs::path& path, const fs::path& folder) {
    std::error_code error;
    const fs::path fullPath = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) {
        return false;
    }
    const fs::path fullFolder = fs::weakly_canonical(fs::absolute(folder, error), error);
    if (error) {
        return false;
    }
    const auto pathParts = PartsOf(fullPath);
    const auto folderParts = PartsOf(fullFolder);
    if (folderParts.empty() || pathParts.size() <= folderParts.size()) {
        return false;
    }
    for (std::size_t i = 0; i < folderParts.size(); ++i) {
        if (pathParts[i] != folderParts[i]) {
            return false;
        }
    }
    return true;
}

bool DeleteCachedLogo(const fs::path& path, const fs::path& logoDir) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error)) || !IsInsideFolder(path, logoDir)) {
        return false;
    }
    return fs::remove(path, error) && !error;
}

std::string WebLogoFileName(std::string_view url) {
    return LogoFileName(url, ".favicon");
}

std::string CachedWebLogo(std::string_view url, const std::filesystem::path& logoDir) {
    if (logoDir.empty() || url.empty()) {
        return {};
    }
    const std::filesystem::path file = logoDir / WebLogoFileName(url);
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) ? file.string() : std::string();
}

bool StoreWebLogo(std::string_view url, const std::filesystem::path& logoDir,
                  const std::vector<std::uint8_t>& bytes) {
    if (logoDir.empty() || url.empty() || bytes.empty()) {
        return false;
    }
    std::error_code error;
    // The oldest cached favicons go first once the folder holds its bound.
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> cached;
    for (const auto& entry : std::filesystem::directory_iterator(logoDir, error)) {
        if (entry.path().extension() == ".favicon" && entry.is_regular_file(error)) {
            cached.emplace_back(entry.last_write_time(error), entry.path());
        }
    }
    if (cached.size() >= kMaxCachedWebLogos) {
        std::sort(cached.begin(), cached.end());
        for (std::size_t i = 0; i + kMaxCachedWebLogos <= cached.size(); ++i) {
            std::filesystem::remove(cached[i].second, error);
        }
    }
    return SaveFileAtomically(
        logoDir / WebLogoFileName(url),
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
