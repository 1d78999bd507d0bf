#include "ui/desktop/UCommandLine.h"

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "core/UUrl.h"

namespace {

// "-jaws", "/gmaps" in any case: the old switches, which QCommandLineParser cannot read.
bool IsLegacySwitch(const QString& argument) {
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) {
        return false;
    }
    QString name = argument.mid(1).toLower();
    if (name.startsWith('-')) {
        name = name.mid(1);
    }
    return name == "jaws" || name == "gmaps";
}

} // namespace

TCommandLine ParseCommandLine(const QStringList& arguments) {
    TCommandLine result;
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (i == 0 || !IsLegacySwitch(arguments[i])) {
            rest.append(arguments[i]);
        }
    }
    // The old parser reads "-jaws" and "/jaws"; "--jaws" is read here as well.
    QStringList legacy{arguments.value(0)};
    for (const QString& argument : arguments.mid(1)) {
        if (IsLegacySwitch(argument)) {
            legacy.append(argument.startsWith("--") ? argument.mid(1) : argument);
        }
    }
    result.Options = TStartOptions::Parse(legacy);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Internet radio and DAB+ player and recorder.\n\n"
                       "Also accepted: -jaws (screen-reader mode), -gmaps (the other map "
                       "service), with - or / in any case."));
    const QCommandLineOption help = parser.addHelpOption();

    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("address"),
        QStringLiteral("A web address (http, https), a local audio file, an .m3u/.m3u8/.pls "
                       "playlist or a DAB address to play. Handed to a running Tunelark."),
        QStringLiteral("[ADDRESS|FILE]"));
    if (!parser.parse(rest)) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        result.Exit = true;
        result.ExitCode = 2;
        return result;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        result.Exit = true;
        return result;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        result.Exit = true;
        return result;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        std::fprintf(stderr, "%s: one address at a time\n",
                     qPrintable(QCoreApplication::applicationName()));
        result.Exit = true;
        result.ExitCode = 2;
        return result;
    }
    if (!positional.isEmpty()) {
        result.Options.Address = NormalizeAddress(positional.first());
        if (result.Options.Address.empty() && !positional.first().trimmed().isEmpty()) {
            std::fprintf(stderr, "%s: the address is longer than %zu bytes\n",
                         qPrintable(QCoreApplication::applicationName()), kMaxAddressBytes);
            result.Exit = true;
            result.ExitCode = 2;
        }
    }
    return result;
}

std::string NormalizeAddress(const QString& address) {
    // Every UTF-16 unit is at least one byte of UTF-8: a longer text is refused unread.
    if (static_cast<std::size_t>(address.size()) > kMaxAddressBytes) {
        return {};
    }
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty() || static_cast<std::size_t>(trimmed.toUtf8().size()) > kMaxAddressBytes) {
        return {};
    }
    const QUrl url(trimmed);
    if (url.isLocalFile()) {
        return QFileInfo(url.toLocalFile()).absoluteFilePath().toStdString();
    }
    // Anything with a scheme (http, https, dab...) goes to the player unchanged.
    if (trimmed.contains(QStringLiteral("://")) ||
        trimmed.startsWith(QStringLiteral("dab:"), Qt::CaseInsensitive)) {
        return trimmed.toStdString();
    }
    return QFileInfo(QDir::current(), trimmed).absoluteFilePath().toStdString();
}

QStringList SupportedMimeTypeList() {
    return {QStringLiteral("audio/x-mpegurl"),
            QStringLiteral("audio/mpegurl"),
            QStringLiteral("application/vnd.apple.mpegurl"),
            QStringLiteral("audio/x-scpls"),
            QStringLiteral("audio/mpeg"),
            QStringLiteral("audio/aac"),
            QStringLiteral("audio/aacp"),
            QStringLiteral("audio/ogg"),
            QStringLiteral("audio/flac"),
            QStringLiteral("audio/x-wav"),
            QStringLiteral("audio/mp4")};
}
