// Our test transmitter checked by an independent receiver: welle-cli decodes the baseband that
// tunelark-dab-modulate's library makes of the fixture ensembles (labels, dynamic labels and
// every service's tone). Without that proof a receiver test on our own signal could pass on a
// mistake the transmitter and the receiver share.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/DabFixture.h"
#include "support/URunProgram.h"

namespace {

namespace fs = std::filesystem;

bool HasWelleCli() {
    return RunProgram("command -v welle-cli").ExitCode == 0;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The tone of a WAV file that welle-cli was stopped while writing (its sizes are still 0):
// 16-bit PCM after a 44-byte header; the median over quarter-second windows of the first
// channel, so a gap where the file looped does not count.
double WavTone(const fs::path& file) {
    const auto bytes = ReadFile(file);
    if (bytes.size() < 44 + 48000) {
        return 0;
    }
    const int channels = bytes[22] | (bytes[23] << 8);
    const int rate = bytes[24] | (bytes[25] << 8) | (bytes[26] << 16);
    if (channels < 1 || rate < 8000) {
        return 0;
    }
    std::vector<float> samples;
    for (std::size_t at = 44; at + 2 * static_cast<std::size_t>(channels) <= bytes.size();
         at += 2 * static_cast<std::size_t>(channels)) {
        samples.push_back(
            static_cast<float>(static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8))));
    }
    std::vector<double> tones;
    const std::size_t window = static_cast<std::size_t>(rate) / 4;
    for (std::size_t at = static_cast<std::size_t>(rate); at + window <= samples.size();
         at += window) {
        tones.push_back(ToneFrequency(std::span(samples).subspan(at, window), rate));
    }
    if (tones.empty()) {
        return 0;
    }
    std::nth_element(tones.begin(), tones.begin() + static_cast<long>(tones.size() / 2),
                     tones.end());
    return tones[tones.size() / 2];
}

struct TService {
    std::string Label;
    std::string Dls; // empty: the service sends none
    double Tone;
};

struct TEnsemble {
    std::string Fixture;
    std::string Label;
    std::vector<TService> Services;
};

TEST(ModulatorProof, WelleCliDecodesTheFixtureEnsemblesFromOurBaseband) {
    if (!HasWelleCli()) {
        GTEST_SKIP() << "welle-cli is not installed (scripts/install-deps.sh --test)";
    }
    const TEnsemble ensembles[] = {
        {kEnsembleA,
         "Test Ensemble A",
         {{"Radio Sixteen 16", "Radio Sixteen 16: 440 Hz test tone", 440},
          {"Café Zürich", "Grüezi from Café Zürich", 1000},
          {"Alpha SBR", "HE-AAC v1 at 64 kbit/s, 2000 Hz", 2000},
          {"Bravo PS", "Bravo PS: 3 kHz", 3000},
          {"Classic MP2", "Classic DAB MPEG Layer II, 600 Hz", 600}}},
        {kEnsembleB,
         "Test Ensemble B",
         {{"Café Zürich", "Grüße von B1 – € ✓ 1500 Hz ♪", 1500},
          {"Pictures Only", "", 800},
          {"LSF 24kHz MP2", "MPEG-2 half sample rate, 2500 Hz", 2500},
          {"Layer II 96k", "Two-byte ScF-CRC at 96 kbit/s", 1250}}},
    };
    const fs::path root =
        fs::temp_directory_path() / ("tunelark-welle-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // Both receivers run at once (welle-cli reads a file at its real rate, looping it); each
    // gets its own folder for the files it dumps.
    std::string command;
    for (std::size_t i = 0; i < std::size(ensembles); ++i) {
        const fs::path folder = root / std::to_string(i);
        fs::create_directories(folder);
        ASSERT_TRUE(WriteIqRecording(DabFixture(ensembles[i].Fixture), folder / "signal.u8.iq"));
        command += "(cd '" + folder.string() +
                   "' && timeout -s KILL 40 welle-cli -f signal.u8.iq -D -T </dev/null "
                   ">out.txt 2>&1) & ";
    }
    RunProgram(command + "wait");

    for (std::size_t i = 0; i < std::size(ensembles); ++i) {
        const TEnsemble& ensemble = ensembles[i];
        SCOPED_TRACE(ensemble.Fixture);
        const fs::path folder = root / std::to_string(i);
        const std::string out = ReadText(folder / "out.txt");
        EXPECT_NE(out.find("Ensemble label: " + ensemble.Label), std::string::npos)
            << out.substr(0, 2000);
        for (const TService& service : ensemble.Services) {
            SCOPED_TRACE(service.Label);
            EXPECT_NE(out.find("] " + service.Label), std::string::npos); // the service list
            if (!service.Dls.empty()) {
                EXPECT_NE(out.find("DLS: " + service.Dls), std::string::npos);
            }
            EXPECT_NEAR(WavTone(folder / (service.Label + ".wav")), service.Tone,
                        service.Tone * 0.01);
        }
    }
    fs::remove_all(root);
}

} // namespace
