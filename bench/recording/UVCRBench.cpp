// Records every URL given for a number of seconds through one recorder, as the program does,
// then prints one line per recording ("recorded BYTES written BYTES URL") and the peak RSS.
// Usage: tunelark-vcr-bench SECONDS FOLDER URL...

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/UIniFile.h"
#include "recording/UVCR.h"
#include "streams/platform/UStreamSocket.h"

namespace {

// Returns the whole VmHWM line from /proc/self/status, which holds the peak resident set size of
// the process so far. If the file cannot be read or has no such line, it returns a placeholder, so
// the last printed line is still there.
std::string PeakRss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return line;
        }
    }
    return "VmHWM: ?";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SECONDS FOLDER URL...\n", argv[0]);
        return 2;
    }
    // std::stoi throws on a first argument that is not a number, which ends the program before any
    // folder is made.
    const int seconds = std::stoi(argv[1]);
    const std::filesystem::path folder = argv[2];
    std::filesystem::create_directories(folder / "files");
    InstallStreamConnections();
    std::vector<std::uint64_t> recorded;
    {
        TIniFile ini(folder / "bench.ini");
        // The section is erased before it is written and again after the recorder is gone, so
        // settings from an earlier run cannot leak into this one.
        ini.EraseSection(kRecorderSection);
        ini.WriteString(kRecorderGeneral, kKeyRecordingDir, (folder / "files").string());
        // The report below looks for files/recN.mp3, so it depends on this scheme naming each file
        // after its recording's name.
        ini.WriteString(kRecorderGeneral, kKeyNameScheme, "%station");
        ini.WriteBool(kRecorderGeneral, kKeyAutoSplit, false);
        TVCR vcr(ini, (folder / "music").string());
        for (int i = 3; i < argc; ++i) {
            // Names go rec0, rec1, … in argument order. The result of Add is thrown away.
            static_cast<void>(vcr.Add("rec" + std::to_string(i - 3), "", argv[i]));
        }
        // The main thread only sleeps while the recordings run.
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        // The shared pointers are copied out before Clear, so each recording lives on after the
        // recorder drops it and can still be stopped and asked for its count.
        std::vector<std::shared_ptr<TRecording>> items;
        for (std::int32_t i = 0; i < vcr.Count(); ++i) {
            items.push_back(vcr.Item(i));
        }
        vcr.Clear();
        for (auto& item : items) {
            item->StopSource(); // nothing arrives after this
            recorded.push_back(item->Recorded());
            // File sizes are read only after this whole block, so every file has been closed
            // before it is measured.
            item.reset(); // the file closes
        }
        ini.EraseSection(kRecorderSection);
    }
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        const auto file = folder / "files" / ("rec" + std::to_string(i) + ".mp3");
        std::error_code error;
        // The error_code overload turns a missing file into "written 0" instead of an exception.
        const auto size = std::filesystem::file_size(file, error);
        std::printf("recorded %llu written %llu %s\n", static_cast<unsigned long long>(recorded[i]),
                    static_cast<unsigned long long>(error ? 0 : size), argv[i + 3]);
    }
    std::printf("%s\n", PeakRss().c_str());
    return 0;
}
