#pragma once

#include <string>
#include <string_view>

// Addresses that a user types, pastes or drops onto a window, turned into what the player opens
// (TPlaybackController::OpenAddress, as the command line and the desktop's OpenUri do). Pure
// functions; any thread.

// The address text stands for: blanks around it removed; a "file:" address becomes its local
// path; a text without a scheme that is no absolute path but reads as a host
// ("radio.example:8000/live") becomes an http:// address. Empty when the text is empty, longer
// than kMaxAddressBytes (core/UUrl.h), more than one line, holds blanks or control characters,
// or cannot be an address (a relative path, a "file:" address of another host).
[[nodiscard]] std::string AddressFromText(std::string_view text);

// The address a clipboard text holds, for a dialog to offer: only a whole address with a
// scheme ("https://…", "DAB:3") or an absolute path; empty otherwise (a word, a sentence).
[[nodiscard]] std::string ClipboardAddress(std::string_view text);

// The address a drop brings: the first usable line of its text/uri-list (RFC 2483: lines
// starting with '#' are comments), else of its plain text. Empty when neither holds one.
// The text read is bounded: a drop of megabytes is not read past the first lines.
[[nodiscard]] std::string DroppedAddress(std::string_view uriList, std::string_view plainText);
