#include "core/UDownload.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "core/UShell.h"

namespace {

// Serves one fixed body in pieces; fails after failAfter pieces when set.
class TFakeHttpClient final : public IHttpClient {
public:
    std::vector<std::string> Pieces;
    int FailAfter = -1;
    std::string LastUrl;

    bool Transfer(std::string_view url, int, std::size_t, std::stop_token,
                  const TSink& sink) override {
        LastUrl = url;
        int sent = 0;
        for (const auto& piece : Pieces) {
            if (sent == FailAfter) {
                return false;
            }
            if (!sink(std::span<const std::uint8_t>(
                    reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()))) {
                return false;
            }
            ++sent;
        }
        return FailAfter < 0 || sent <= FailAfter;
    }
};

class TFakeShell final : public IShell {
public:
    std::vector<std::string> Opened;
    bool Open(const std::string& target) override {
        Opened.push_back(target);
        return true;
    }
};

class Download : public testing::Test {
protected:
    void SetUp() override {
        FClient = std::make_shared<TFakeHttpClient>();
        SetHttpClient(FClient);
        FFolder = std::filesystem::temp_directory_path() /
                  ("tunelark-download-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override {
        SetHttpClient(nullptr);
        std::filesystem::remove_all(FFolder);
    }
    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::shared_ptr<TFakeHttpClient> FClient;
    std::filesystem::path FFolder;
};

} // namespace

TEST_F(Download, FailsWithoutClientOrAddress) {
    SetHttpClient(nullptr);
    std::string body = "old";
    EXPECT_FALSE(DownloadStream("http://host/x", body));
    EXPECT_TRUE(body.empty());
    SetHttpClient(FClient);
    EXPECT_EQ(DownloadText("no scheme"), "");
    EXPECT_TRUE(FClient->LastUrl.empty());
}

TEST_F(Download, TextIsUtf8OrReadAsWindows1252) {
    FClient->Pieces = {"Caf", "\xE9"};
    EXPECT_EQ(DownloadText("http://host/t"), "Caf\xC3\xA9");
    FClient->Pieces = {"Caf\xC3", "\xA9"};
    EXPECT_EQ(DownloadText("http://host/t"), "Caf\xC3\xA9");
}

TEST_F(Download, FileIsReplacedOnlyByAWholeBody) {
    const auto target = FFolder / "update.db";
    std::ofstream(target) << "old content";
    FClient->Pieces = {"new ", "content"};
    FClient->FailAfter = 1;
    EXPECT_FALSE(DownloadToFile("http://host/db", target));
    EXPECT_EQ(ReadFile(target), "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder),
                            std::filesystem::directory_iterator()),
              1);

    FClient->FailAfter = -1;
    EXPECT_TRUE(DownloadToFile("http://host/db", target));
    EXPECT_EQ(ReadFile(target), "new content");
}

TEST(Shell, OpensThroughTheInstalledHandlerOnly) {
    EXPECT_FALSE(ShellOpen("https://example.org/"));
    auto shell = std::make_shared<TFakeShell>();
    SetShell(shell);
    EXPECT_TRUE(ShellOpen("https://example.org/"));
    EXPECT_FALSE(ShellOpen(""));
    SetShell(nullptr);
    EXPECT_EQ(shell->Opened, std::vector<std::string>{"https://example.org/"});
}
