#pragma once

#include <string>
#include <string_view>

// UTF-8 and the single-byte code pages that outside text arrives in. Pure functions; any thread.

// Appends code point c to out as UTF-8 (1 to 4 bytes). c must be a Unicode scalar value.
void AppendUtf8(std::string& out, char32_t c);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool IsValidUtf8(std::string_view text);
// Reads bytes as Windows-1252 (the code page of older station servers) and returns UTF-8.
// The five byte values that code page leaves undefined map to the C1 control of that value.
[[nodiscard]] std::string Windows1252ToUtf8(std::string_view bytes);
// A reply body as text: valid UTF-8 is kept as it is, anything else is read as Windows-1252.
[[nodiscard]] std::string DecodeReplyText(std::string_view bytes);
// Reads bytes as Windows-1251 (Cyrillic) and returns UTF-8. The one byte value that code page
// leaves undefined (0x98) maps to U+0098.
[[nodiscard]] std::string Windows1251ToUtf8(std::string_view bytes);
// A stream title in whatever the station sends: valid UTF-8 as it is; text whose letters are
// mostly bytes 0xC0-0xFF, or that holds three such bytes in a row (Cyrillic words; accented Latin
// letters stand alone), as Windows-1251; anything else as Windows-1252.
[[nodiscard]] std::string DecodeTitleText(std::string_view bytes);
// Text for a terminal or a log line: C0 and C1 control characters and DEL become visible
// escapes ("\x1B", "\u009B"), so a label cannot move the cursor, change colours or retitle the
// terminal; a backslash is doubled. Bytes that are not UTF-8 are shown as "\xNN" too.
[[nodiscard]] std::string PrintableText(std::string_view text);
