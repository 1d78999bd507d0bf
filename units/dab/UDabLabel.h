#pragma once

#include <cstdint>
#include <span>
#include <string>

// DAB label text to UTF-8: charset 4 = ISO 8859-1, 15 = UTF-8, others = the EBU Latin table.
// Leading and trailing blanks and control characters are trimmed.
[[nodiscard]] std::string DabLabelToText(std::span<const std::uint8_t> bytes, std::uint8_t charset);
// Removes leading and trailing code points up to and including the space. Works on UTF-8
// bytes: every byte <= 0x20 is a whole code point.
[[nodiscard]] std::string TrimLabel(std::string text);
// Text without a UTF-8 sequence left incomplete at its end (a label cut to a byte count).
[[nodiscard]] std::string DropCutCharacter(std::string text);
