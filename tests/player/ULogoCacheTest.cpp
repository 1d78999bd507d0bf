#include "player/ULogoCache.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/UTestHttpServer.h"
#include "support/UTestPictures.h"

namespace fs = std::filesystem;

namespace {

// What the logo service sends: a picture header of 2000 bytes in all.
const std::string kLogo = PngHeader(64, 64, 2000);

// The cache-name CRC written out bit by bit: reflected IEEE polynomial, register starting at 0,
// no final inversion.
std::uint32_t BitwiseCrc(std::string_view text) {
    std::uint32_t crc = 0;
    for (const char c : text) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
        }
    }
    return crc;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// Every regular file below folder, relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), folder).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(LogoFileName, CrcWithoutInversionInDecimal) {
    EXPECT_EQ(LogoFileName("Radio", ".png"), "3886400278.png");
    EXPECT_EQ(LogoFileName("Radio", ".png"), std::to_string(BitwiseCrc("Radio")) + ".png");
    EXPECT_EQ(LogoFileName("", ".png"), "0.png");
    EXPECT_EQ(LogoFileName("Ö1 Klassik", ".PNG"),
              std::to_string(BitwiseCrc("Ö1 Klassik")) + ".png");
    // Not the zip CRC of the same bytes (0xCBF43926).
    EXPECT_EQ(LogoCrc32("123456789"), 771566984u);
}

TEST(LogoFileName, FileNamePartOfHostileReferences) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"logo.png", "logo.png"},
        {"../../etc/passwd", "passwd"},
        {"/abs/path/x.png", "x.png"},
        {"..\\..\\x.png", "x.png"},
        {"C:\\Logos\\a b.png", "a b.png"},
        {"", ""},
        {"..", ""},
        {".", ""},
        {"logos/..", ""},
        {"dir/", ""},
        {"a\\.", ""},
        {std::string_view("x\0y.png", 7), ""},
        {"bad\nname.png", ""},
        {"tab\tname.png", ""},
        {"..png", "..png"},
    };
    for (const auto& [reference, expected] : cases) {
        SCOPED_TRACE(std::string(reference));
        EXPECT_EQ(LogoFileNamePart(reference), expected);
    }
}

TEST(LogoFileName, ServiceUrl) {
    EXPECT_EQ(LogoServiceUrl("http://127.0.0.1:8080/", "a b&c.png"),
              "http://127.0.0.1:8080/Quarn/logos.php?image=a%20b%26c.png");
    EXPECT_EQ(LogoServiceUrl("db.example.org", "x.png"),
              "https://db.example.org/Quarn/logos.php?image=x.png");
    EXPECT_EQ(LogoServiceUrl("", "x.png"), "");
}

class LogoCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            unsetenv(name);
        }
        FRoot = fs::temp_directory_path() /
                ("tunelark-logos-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FRoot);
        FLogoDir = FRoot / "config" / "Logos";
        FOutside = FRoot / "outside";
        fs::create_directories(FLogoDir);
        fs::create_directories(FOutside);
        // Relative references resolve below the root, so the test can see where they land.
        fs::create_directories(FRoot / "cwd" / "sub");
        FOldCurrent = fs::current_path();
        fs::current_path(FRoot / "cwd" / "sub");

        FServer.Handle("/Quarn/logos.php", [](const TTestRequest&, TTestConnection& connection) {
            (void)connection.Write("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + kLogo);
        });
    }
    void TearDown() override {
        fs::current_path(FOldCurrent);
        fs::remove_all(FRoot);
    }

    [[nodiscard]] std::string Server() const { return FServer.Url(""); }
    [[nodiscard]] std::size_t LogoRequests() const {
        return FServer.RequestCount("/Quarn/logos.php");
    }

    TTestHttpServer FServer;
    fs::path FRoot;
    fs::path FLogoDir;
    fs::path FOutside;
    fs::path FOldCurrent;
};

TEST_F(LogoCacheTest, CachedLogoIsUsedWithoutRequest) {
    WriteFile(FLogoDir / "cached.png", "PNG");
    EXPECT_EQ(ResolveLogo("cached.png", FLogoDir, Server()), (FLogoDir / "cached.png").string());
    EXPECT_EQ(ResolveLogo("http://elsewhere/any.png", FLogoDir, Server()),
              "http://elsewhere/any.png");
    EXPECT_EQ(ResolveLogo("", FLogoDir, Server()), "");
    EXPECT_EQ(LogoRequests(), 0u);
}

TEST_F(LogoCacheTest, MissingLogoIsFetchedOnce) {
    const std::string expected = (FLogoDir / "new logo.png").string();
    EXPECT_EQ(ResolveLogo("new logo.png", FLogoDir, Server()), expected);
    EXPECT_EQ(ResolveLogo("new logo.png", FLogoDir, Server()), expected);
    ASSERT_EQ(LogoRequests(), 1u);
    EXPECT_EQ(FServer.Requests().front().Target, "/Quarn/logos.php?image=new%20logo.png");
    EXPECT_EQ(ReadAll(expected), kLogo);
}

TEST_F(LogoCacheTest, NoServerOrFailedDownloadGivesNothing) {
    EXPECT_EQ(ResolveLogo("missing.png", FLogoDir, ""), "");

    TTestHttpServer failing; // answers 404 to everything
    EXPECT_EQ(ResolveLogo("missing.png", FLogoDir, failing.Url("")), "");
    EXPECT_EQ(failing.RequestCount("/Quarn/logos.php"), 1u);
    EXPECT_TRUE(FilesBelow(FRoot).empty());
}

TEST_F(LogoCacheTest, ExistingFileAnywhereIsUsedAsItStands) {
    const fs::path outside = FOutside / "station.png";
    WriteFile(outside, "PNG");
    EXPECT_EQ(ResolveLogo(outside.string(), FLogoDir, Server()), outside.string());
    EXPECT_EQ(ResolveLogo("../../outside/station.png", FLogoDir, Server()),
              "../../outside/station.png");
    EXPECT_EQ(LogoRequests(), 0u);
}

TEST_F(LogoCacheTest, HostileReferencesNeverWriteOutsideTheLogoFolder) {
    const std::string_view references[] = {
        "../../etc/passwd",
        "/abs/path/x.png",
        "..\\..\\y.png",
        "../../outside/z.png",
        "",
        "..",
        "../",
        "dir/..",
        std::string_view("a\0/../../w.png", 14),
        "../\n/v.png",
    };
    for (const std::string_view reference : references) {
        SCOPED_TRACE(std::string(reference));
        const std::string resolved = ResolveLogo(reference, FLogoDir, Server());
        if (!resolved.empty()) {
            EXPECT_TRUE(IsInsideFolder(resolved, FLogoDir)) << resolved;
        }
    }
    EXPECT_EQ(FilesBelow(FRoot),
              (std::vector<std::string>{"config/Logos/passwd", "config/Logos/x.png",
                                        "config/Logos/y.png", "config/Logos/z.png"}));
    // Only the plain names went to the server.
    std::vector<std::string> targets;
    for (const auto& request : FServer.Requests()) {
        targets.push_back(request.Target);
    }
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{
                           "/Quarn/logos.php?image=passwd", "/Quarn/logos.php?image=x.png",
                           "/Quarn/logos.php?image=y.png", "/Quarn/logos.php?image=z.png"}));
}

TEST_F(LogoCacheTest, OnlyFilesInsideTheLogoFolderAreDeleted) {
    const fs::path cached = FLogoDir / "broken.png";
    const fs::path victim = FOutside / "victim.png";
    const fs::path sibling = FRoot / "config" / "Logos2" / "victim.png";
    fs::create_directories(sibling.parent_path());
    for (const auto& file : {cached, victim, sibling}) {
        WriteFile(file, "not a picture");
    }
    fs::create_directory_symlink(FOutside, FLogoDir / "link");
    fs::create_symlink(victim, FLogoDir / "file-link.png");

    EXPECT_FALSE(DeleteCachedLogo(victim, FLogoDir));
    EXPECT_FALSE(DeleteCachedLogo(FLogoDir / ".." / ".." / "outside" / "victim.png", FLogoDir));
    EXPECT_FALSE(DeleteCachedLogo(sibling, FLogoDir));
    EXPECT_FALSE(DeleteCachedLogo(FLogoDir / "link" / "victim.png", FLogoDir));
    EXPECT_FALSE(DeleteCachedLogo(FLogoDir / "file-link.png", FLogoDir));
    EXPECT_FALSE(DeleteCachedLogo(FLogoDir, FRoot / "config"));
    EXPECT_FALSE(DeleteCachedLogo(FLogoDir / "absent.png", FLogoDir));
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_TRUE(fs::exists(sibling));
    EXPECT_TRUE(fs::is_directory(FLogoDir));

    EXPECT_TRUE(DeleteCachedLogo(cached, FLogoDir.string() + "/"));
    EXPECT_FALSE(fs::exists(cached));
}

TEST_F(LogoCacheTest, IsInsideFolder) {
    EXPECT_TRUE(IsInsideFolder(FLogoDir / "a.png", FLogoDir));
    EXPECT_TRUE(IsInsideFolder(FLogoDir / "not-yet" / "a.png", FLogoDir.string() + "/"));
    EXPECT_TRUE(IsInsideFolder(FLogoDir / "x" / ".." / "a.png", FLogoDir));
    EXPECT_FALSE(IsInsideFolder(FLogoDir / ".." / "a.png", FLogoDir));
    EXPECT_FALSE(IsInsideFolder(FLogoDir, FLogoDir));
    EXPECT_FALSE(IsInsideFolder(FLogoDir / ".", FLogoDir));
    EXPECT_FALSE(IsInsideFolder(FRoot / "config" / "Logos2" / "a.png", FLogoDir));
    EXPECT_FALSE(IsInsideFolder("/etc/passwd", FLogoDir));
}

} // namespace
