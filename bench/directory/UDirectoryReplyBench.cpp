// Building the station directory from the community directory's station list: a generated reply
// of 60,000 stations (every field a real reply carries) is read, built into the tree and written
// as a database, as the update does. Prints the CPU time and the peak memory above the program's
// own before the build.
//
// Usage: tunelark_directory_reply_bench [STATIONS]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "directory/UDirectoryTree.h"

namespace {

// Sums user and system CPU time of the whole process, all threads included. Seconds and
// microseconds are added separately, then combined.
double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// VmHWM or VmRSS of this process in KiB.
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

// On Linux, writing 5 to clear_refs resets the peak resident size (VmHWM) to the current one. The
// later VmHWM then reflects only what follows.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// One station object as the directory sends it, with plausible values.
void WriteStation(std::ostream& out, int i, std::mt19937& random) {
    static const char* const kTags[] = {"rock,classic rock",
                                        "pop,top 40,hits",
                                        "jazz,smooth jazz",
                                        "news,talk",
                                        "classical,opera",
                                        "80s,oldies",
                                        "electronic,house,dance",
                                        "",
                                        "hip hop,rap",
                                        "country",
                                        "christian,gospel",
                                        "schlager",
                                        "reggae,ska",
                                        "world"};
    static const char* const kLanguages[] = {
        "english",    "german",  "spanish",         "french", "",     "russian",
        "portuguese", "italian", "english,spanish", "polish", "greek"};
    static const char* const kCodes[] = {"US", "DE", "GB", "FR", "ES", "BR", "IT", "RU", "CA",
                                         "AU", "NL", "PL", "GR", "MX", "AR", "",   "IN", "CN"};
    static const char* const kCodecs[] = {"MP3", "AAC", "AAC+", "OGG", "FLAC", "UNKNOWN"};
    static const char* const kWords[] = {"Rock",  "Berlin",  "Paris", "London", "Jazz",    "Hits",
                                         "Radio", "Classic", "News",  "Madrid", "Chicago", "Wien"};
    // sizeof works here because list binds to the array by reference, giving its element count.
    const auto pick = [&](const auto& list) {
        return list[random() % (sizeof(list) / sizeof(list[0]))];
    };
    // Drawn before the picks, so about one station in three gets coordinates. Reordering any
    // random() call changes every later value.
    const bool position = random() % 3 == 0;
    // 100000000000 + i keeps the last UUID group at 12 digits for any non-negative i below 900
    // billion.
    out << R"({"changeuuid":"6f8a1c2e-0000-4000-8000-)" << 100000000000 + i
        << R"(","stationuuid":"9617a958-0000-4000-8000-)" << 200000000000 + i
        << R"(","serveruuid":null,)"
        << R"("name":"Station )" << i << " " << pick(kWords) << " " << pick(kWords)
        << (i % 7 == 0 ? " 94.3 FM" : "") << R"(",)"
        << R"("url":"http://stream)" << i << R"(.example.com:8000/live",)"
        << R"("url_resolved":"http://stream)" << i << R"(.example.com:8000/live.mp3",)"
        << R"("homepage":"https://www.example.com/station/)" << i << R"(",)"
        << R"("favicon":")"
        << (i % 2 ? "https://www.example.com/logo/" + std::to_string(i) + ".png" : "")
        << R"(","tags":")" << pick(kTags) << R"(","country":"Somewhere","countrycode":")"
        << pick(kCodes) << R"(","iso_3166_2":null,"state":")" << (i % 4 == 0 ? "California" : "")
        << R"(","language":")" << pick(kLanguages) << R"(","languagecodes":"en","votes":)"
        << i % 1000
        << R"(,"lastchangetime":"2026-11-01 10:00:00","lastchangetime_iso8601":"2026-11-01T10:00:00Z",)"
        << R"("codec":")" << pick(kCodecs) << R"(","bitrate":)" << (i % 5) * 64
        << R"(,"hls":0,"lastcheckok":)" << (i % 10 ? 1 : 0)
        << R"(,"lastchecktime":"2026-11-30 08:12:00","lastchecktime_iso8601":"2026-11-30T08:12:00Z",)"
        << R"("lastcheckoktime":"2026-11-30 08:12:00","lastcheckoktime_iso8601":"2026-11-30T08:12:00Z",)"
        << R"("lastlocalchecktime":"2026-11-30 08:12:00","lastlocalchecktime_iso8601":"2026-11-30T08:12:00Z",)"
        << R"("clicktimestamp":"2026-11-30 07:00:00","clicktimestamp_iso8601":"2026-11-30T07:00:00Z",)"
        << R"("clickcount":)" << i % 5000 << R"(,"clicktrend":0,"ssl_error":0,)";
    // Coordinates use the same generator, so stations with a position draw two extra values.
    if (position) {
        std::uniform_real_distribution<double> latitude(-60, 70);
        std::uniform_real_distribution<double> longitude(-170, 170);
        out << R"("geo_lat":)" << latitude(random) << R"(,"geo_long":)" << longitude(random);
    } else {
        out << R"("geo_lat":null,"geo_long":null)";
    }
    out << R"(,"geo_distance":null,"has_extended_info":false})";
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for a non-numeric argument, which writes an empty array "[]".
    const int stations = argc > 1 ? std::atoi(argv[1]) : 60000;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("tunelark-reply-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path reply = dir / "stations.json";
    {
        std::ofstream out(reply, std::ios::binary);
        // The fixed seed makes the reply identical between runs.
        std::mt19937 random(27);
        out << "[";
        for (int i = 0; i < stations; ++i) {
            if (i > 0) {
                out << ",";
            }
            WriteStation(out, i, random);
        }
        out << "]";
    }
    const auto replyBytes = std::filesystem::file_size(reply);

    // The reading alone, for comparison: what the JSON reader costs of the whole build.
    const double readBefore = CpuSeconds();
    std::size_t read = 0;
    (void)ReadDirectoryReplyFile(reply, [&](TDirectoryStation&) { return ++read > 0; });
    const double readCpu = CpuSeconds() - readBefore;

    // The peak is reset after the read pass and the baseline taken right after. peak - before
    // therefore covers the build alone.
    ResetPeak();
    const long before = StatusKiB("VmRSS");
    const double cpuBefore = CpuSeconds();
    const TDirectoryDatabaseResult result = BuildDatabaseFromReply(reply, dir / "update.db");
    const double cpu = CpuSeconds() - cpuBefore;
    const long peak = StatusKiB("VmHWM");

    // Sizes are in whole MiB by integer division. The database size is read only when the build
    // succeeded.
    std::cout << "reply: " << stations << " stations, " << replyBytes / (1024 * 1024) << " MiB\n"
              << "built: " << (result.Ok ? "yes" : "NO: " + result.Error) << ", "
              << result.Stats.Stations << " stations, database "
              << (result.Ok ? std::filesystem::file_size(dir / "update.db") / (1024 * 1024) : 0)
              << " MiB\n"
              << "cpu: " << cpu << " s (reading the reply alone: " << readCpu << " s)\n"
              << "peak memory above the start: " << (peak - before) / 1024 << " MiB (peak "
              << peak / 1024 << " MiB, before " << before / 1024 << " MiB)\n";
    // Removes the reply and the database together. The exit code is 1 when the build failed.
    std::filesystem::remove_all(dir);
    return result.Ok ? 0 : 1;
}
