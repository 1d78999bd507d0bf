#pragma once

#include <string>

#include <QString>
#include <QStringList>

#include "ui/windows/UMainForm.h"

// What the command line asks for. --help and --version print and end the program.
struct TCommandLine {
    TStartOptions Options;
    bool Exit = false;
    int ExitCode = 0;
};

// Parses `tunelark [options] [ADDRESS|FILE]`. The screen-reader and map switches keep their
// old spellings ("-jaws", "/JAWS", "--jaws"...). Messages go to stdout (help, version) or
// stderr (errors). Needs a QCoreApplication (or a QApplication) for the program's name.
[[nodiscard]] TCommandLine ParseCommandLine(const QStringList& arguments);

// An address from the command line or the bus as the player opens it: web and DAB addresses
// unchanged, file:// addresses and relative paths as absolute local paths (a second start
// hands them to a program with another working folder). Empty for a blank address and for one
// longer than kMaxAddressBytes (core/UUrl.h).
[[nodiscard]] std::string NormalizeAddress(const QString& address);

// The playlist and audio types the player opens, for the desktop.
[[nodiscard]] QStringList SupportedMimeTypeList();
