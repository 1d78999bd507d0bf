#pragma once

#include <string>

// Opens a file, folder, web address or mail link with the desktop's default handler.
// The target is passed as a single argument to the opener, never through a shell.
// Returns at once; the result of the opener is not reported.
void ShellOpen(const std::string& target);
