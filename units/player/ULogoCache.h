#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/UDownload.h"

// The station-logo cache: logos named by a bare file name live in the logo folder ("Logos" in the
// configuration folder) and are fetched once from the station-database server.
//
// A logo reference comes from a station database and may name any path. Only its file-name part
// is ever used inside the logo folder, so a cached logo can never land outside it, and only files
// inside the logo folder are ever deleted.

// CRC-32 over the IEEE 802.3 table (reflected, polynomial 0xEDB88320) with start value 0 and no
// final inversion. Not the zip CRC: the cache names of existing logo folders depend on it.
[[nodiscard]] std::uint32_t LogoCrc32(std::string_view bytes);
// Cache name of a logo that has no name of its own (DAB services): the CRC of the UTF-8 text in
// unsigned decimal, then ext, all lower-cased. "Radio", ".png" → "<digits>.png".
[[nodiscard]] std::string LogoFileName(std::string_view text, std::string_view ext);

// The last path part of a logo reference (after the last "/" or "\"), or "" when that is empty,
// "." or "..", or holds a NUL or another control character.
[[nodiscard]] std::string LogoFileNamePart(std::string_view thumbNail);

// The logo service address for a file name. server is "http://host[:port]" or
// "https://host[:port]" (a bare host gets "https://"); a trailing "/" is ignored. Empty server
// gives "": there is no logo service.
[[nodiscard]] std::string LogoServiceUrl(std::string_view server, std::string_view fileName);

// Looks up name (a bare file name, see LogoFileNamePart) in logoDir and, when missing, downloads
// it there from the logo service (not when server is empty; a picture within the bounds of
// DownloadPictureToFile, anything else is not kept). The cached path, or "" when there
// is none; downloadFailed (when given) tells whether a download was tried and failed. Blocks for
// the download: call it from a worker.
[[nodiscard]] std::string CachedLogo(std::string_view name, const std::filesystem::path& logoDir,
                                     std::string_view server, bool* downloadFailed = nullptr);

// Resolves a station's logo reference to a local file path:
// - "" → "";
// - a reference holding "://" is a web address and comes back unchanged;
// - a reference naming an existing file comes back unchanged (it may be anywhere);
// - otherwise its file-name part is looked up in logoDir and, when missing, downloaded there
//   from the logo service (not when server is empty); the cached path or "" comes back.
// Blocks for the download (at most a few seconds): call it from a worker where that matters.
[[nodiscard]] std::string ResolveLogo(std::string_view thumbNail,
                                      const std::filesystem::path& logoDir,
                                      std::string_view server);

// Logos from web addresses (station favicons) are kept in the logo folder too, named by the
// address (LogoFileName of it with ".favicon"), at most kMaxCachedWebLogos of them: storing one
// more removes the oldest.
inline constexpr std::size_t kMaxCachedWebLogos = 2000;
[[nodiscard]] std::string WebLogoFileName(std::string_view url);
// The cached copy of the logo at url in logoDir; "" when there is none.
[[nodiscard]] std::string CachedWebLogo(std::string_view url, const std::filesystem::path& logoDir);
// Stores a downloaded picture (already checked by DownloadPicture) as the cached copy of url;
// false when it could not be written. Any thread.
bool StoreWebLogo(std::string_view url, const std::filesystem::path& logoDir,
                  const std::vector<std::uint8_t>& bytes);

// True when path (which need not exist) lies strictly inside folder, after resolving ".", ".."
// and symbolic links of both.
[[nodiscard]] bool IsInsideFolder(const std::filesystem::path& path,
                                  const std::filesystem::path& folder);
// Deletes a cached logo that could not be read, so that it is fetched again next time. Does
// nothing (false) unless path is a regular file inside logoDir.
[[nodiscard]] bool DeleteCachedLogo(const std::filesystem::path& path,
                                    const std::filesystem::path& logoDir);
