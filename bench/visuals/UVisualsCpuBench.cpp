// CPU of the whole player playing a loopback ICY station for a while with each visual, in one
// run: the cost of the renderer thread, the frame hand-over and the painting, against no
// visual. Usage: tunelark_visuals_cpu_bench [SECONDS] (default 60).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include "core/USettings.h"
#include "core/UUiThread.h"
#include "directory/UVirtualTree.h"
#include "engine/UAudioEngine.h"
#include "platform/UPlatformServices.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "ui/desktop/UQtUiThread.h"
#include "ui/windows/UMainForm.h"

namespace {

// Adds user and system CPU time over all threads of the process. For example, 2 s + 500000 µs of
// user time and 1 s + 250000 µs of system time give 3.75 seconds.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Plays the station with the visual of action (none for no visual) for seconds; CPU seconds.
double PlayWith(const char* action, int seconds) {
    // Each run gets a fresh main window, so every visual starts from the same state.
    TfrmMain form(CreateAudioEngine());
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    // The list should show the single station that main wrote to update.db. If WaitFor gives up,
    // -1 is returned in place of a CPU time.
    if (!WaitFor([&] { return list->topLevelItemCount() == 1; })) {
        return -1;
    }
    list->setCurrentItem(list->topLevelItem(0));
    // Pressing Return on the selected row starts playback the way a user would.
    QTest::keyClick(list, Qt::Key_Return);
    if (!WaitFor([&] { return form.Player().Playstate() == TPlaystate::psPlay; })) {
        return -1;
    }
    if (action != nullptr) {
        form.findChild<QAction*>(action)->trigger();
    }
    // The settle wait comes before the start reading, so switching on the visual stays out of the
    // measurement.
    QTest::qWait(1000); // settle
    const double start = CpuSeconds();
    // qWait keeps processing events, so rendering, frame hand-over and painting all happen inside
    // the measured span.
    QTest::qWait(seconds * 1000);
    const double used = CpuSeconds() - start;
    form.FormDestroy();
    return used;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    // The folder is named after the process id, so two runs at once do not share settings. It is
    // deleted at the end.
    const auto config = std::filesystem::temp_directory_path() /
                        ("tunelark-visuals-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
    // The last argument 1 always overrides XDG_CONFIG_HOME. Platform services and Qt are started
    // only after it is set.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The offscreen platform and dummy audio are used only when these variables are not already
    // set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    InstallPlatformServices();
    QApplication app(argc, argv);
    TQtUiThread ui;
    SetUiThread(&ui);
    // An empty result is taken to mean ffmpeg is missing, and the program stops before the server
    // starts.
    if (TestMp3Bytes().empty()) {
        std::fprintf(stderr, "the ffmpeg command is not available\n");
        return 1;
    }
    TTestHttpServer server;
    auto title = std::make_shared<TStreamTitle>("Bench Artist - Bench Title");
    server.Handle("/live", IcyStream(title, 100000));
    {
        TVirtualTree tree("Local Directory");
        PVirtualNode station = tree.Add(tree.Root());
        station->Caption = "Loopback FM";
        station->Url = server.Url("/live");
        std::ofstream out(std::filesystem::path(GetConfigDir()) / "update.db", std::ios::binary);
        tree.SaveToStream(out);
    }
    std::printf("CPU seconds of the whole player over %d s of a 128 kbit/s MP3 station\n", seconds);
    const std::pair<const char*, const char*> runs[] = {
        {"no visual", nullptr}, {"waveform", "actWaveForm"},
        {"FFT", "actFFT"},      {"logarithmic", "actLogarithmic"},
        {"3D", "act3D"},        {"fluid", "actFluid"}};
    // The baseline run comes first, so none is set before any visual is compared with it. Its own
    // "visual alone" figure is therefore 0.
    double none = 0;
    for (const auto& [name, action] : runs) {
        // With 60 seconds, 6.0 CPU seconds print as 10.0 % of one core. Against a baseline of 4.2
        // s, the visual alone is 3.0 %.
        const double cpu = PlayWith(action, seconds);
        if (action == nullptr) {
            none = cpu;
        }
        // The visual's own cost is what it adds to playing without one.
        std::printf("  %-12s %6.2f s (%.1f %% of one core; the visual alone %.1f %%)\n", name, cpu,
                    cpu * 100.0 / seconds, (cpu - none) * 100.0 / seconds);
        // Flushing after each line shows results as they come, even though a full run lasts
        // several minutes.
        std::fflush(stdout);
    }
    ui.SetTerminating();
    std::filesystem::remove_all(config);
    return 0;
}
