#pragma once

#include <ctime>
#include <string>
#include <string_view>

// File names of recordings. Pure functions; any thread.

inline constexpr std::string_view kDefaultNameScheme = "%date_%time_%station_%event_%title";
// Longest name part (before the extension) in bytes; file systems allow 255 per name.
inline constexpr std::size_t kMaxNameBytes = 200;

// Drops control characters (0..31 and 127) and " ' * + . / : < > ? \ | so a name made from
// station or song text can never leave its folder or name another one; bytes of UTF-8
// characters beyond ASCII are kept. The result is cut to kMaxNameBytes on a character boundary.
[[nodiscard]] std::string StripFileNameChars(std::string_view text);

// The scheme with its placeholders (%year, %date, %time, %station, %event, %title, %name; any
// letter case) replaced from time and the texts, then cleaned by StripFileNameChars. Never
// empty: a name with nothing left becomes "Recording".
[[nodiscard]] std::string ExpandNameScheme(std::string_view scheme, const std::tm& time,
                                           std::string_view station, std::string_view event,
                                           std::string_view title);

// The folder recordings go to: recordingDir when it names an existing folder, else
// musicDir (created with its parents when missing; errors ignored). Ends with "/".
[[nodiscard]] std::string RecordingFolder(std::string_view recordingDir, std::string_view musicDir);
