#include "directory/UStationDatabase.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "directory/TreeTestSupport.h"

namespace {

class StationDatabase : public testing::Test {
protected:
    void SetUp() override {
        FDir = std::filesystem::temp_directory_path() /
               ("tunelark-db-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::filesystem::path Write(const std::string& name, std::string_view content) {
        const auto path = FDir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::filesystem::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return Write(name,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    std::filesystem::path FDir;
    const std::vector<std::uint8_t> FBuiltIn =
        TStreamBytes().Folder("Built-in", 1).Station("Inside", "http://inside").Bytes();
};

TEST_F(StationDatabase, UsesTheBuiltInDatabaseWithoutAnUpdate) {
    const TLoadedDatabase loaded = LoadStationDatabase(FDir, FBuiltIn);
    EXPECT_EQ(loaded.Source, TDatabaseSource::dsBuiltIn);
    EXPECT_EQ(loaded.Status, TLoadStatus::lsComplete);
    EXPECT_EQ(loaded.Tree->Root()->Caption, "Built-in");
    EXPECT_EQ(loaded.Tree->Root()->ChildNodes[0]->Url, "http://inside");
}

TEST_F(StationDatabase, WholeUpdateFileWinsAndADamagedOneIsRefused) {
    const auto whole = TStreamBytes().Folder("Update", 1).Station("New", "http://new").Bytes();
    Write(std::string(kUpdateDatabaseName), whole);
    const TLoadedDatabase loaded = LoadStationDatabase(FDir, FBuiltIn);
    EXPECT_EQ(loaded.Source, TDatabaseSource::dsUpdateFile);
    EXPECT_FALSE(loaded.RefusedUpdate);
    EXPECT_EQ(DescribeTree(*loaded.Tree->Root()), "Update\n  New | 0 | http://new |  | \n");

    // Truncated (a folder promising two stations holds one) or cut in the middle of a record:
    // the built-in directory stays, and the refusal says why.
    const auto truncated = TStreamBytes().Folder("Update", 2).Station("New", "http://new").Bytes();
    for (const auto& bytes :
         {truncated, std::vector<std::uint8_t>(whole.begin(), whole.end() - 3)}) {
        Write(std::string(kUpdateDatabaseName), bytes);
        const TLoadedDatabase refused = LoadStationDatabase(FDir, FBuiltIn);
        EXPECT_EQ(refused.Source, TDatabaseSource::dsBuiltIn);
        EXPECT_EQ(refused.RefusedUpdate, TLoadStatus::lsTruncated);
        EXPECT_EQ(refused.Tree->Root()->Caption, "Built-in");
    }
}

// What a hostile update file may cost is bounded as it is read: stations without an address
// (and folders left empty by them) are skipped, long captions and descriptions cut at a
// character, over-long addresses drop their station, and a file over the size bound is refused
// unread.
TEST_F(StationDatabase, UpdateFileKeepsOnlyWhatAStationNeeds) {
    const std::string longCaption = std::string(kMaxCaptionBytes - 1, 'c') + "\xC3\xA9tail";
    const std::string longUrl = "http://" + std::string(kMaxReferenceBytes, 'u');
    const auto bytes = TStreamBytes()
                           .Folder("Update", 4)
                           .Folder("Only empty", 2)
                           .Station("no address 1")
                           .Station("no address 2")
                           .Station(longCaption, "http://kept")
                           .Station("too long an address", longUrl)
                           .Text("with a long description")
                           .Int(0)
                           .Int(0)
                           .Text("http://described")
                           .Text("")
                           .Text(std::string(kMaxDescriptionBytes + 10, 'd'))
                           .Bytes();
    Write(std::string(kUpdateDatabaseName), bytes);
    const TLoadedDatabase loaded = LoadStationDatabase(FDir, FBuiltIn);
    ASSERT_EQ(loaded.Source, TDatabaseSource::dsUpdateFile);
    const TVirtualNode& root = *loaded.Tree->Root();
    ASSERT_EQ(root.ChildNodes.size(), 2U) << DescribeTree(root);
    EXPECT_EQ(root.ChildNodes[0]->Caption, std::string(kMaxCaptionBytes - 1, 'c'));
    EXPECT_EQ(root.ChildNodes[0]->Url, "http://kept");
    EXPECT_EQ(root.ChildNodes[1]->Description, std::string(kMaxDescriptionBytes, 'd'));

    // Over the size bound: not read at all.
    std::filesystem::resize_file(FDir / kUpdateDatabaseName, kMaxDatabaseBytes + 1);
    const TLoadedDatabase refused = LoadStationDatabase(FDir, FBuiltIn);
    EXPECT_EQ(refused.Source, TDatabaseSource::dsBuiltIn);
    EXPECT_EQ(refused.RefusedUpdate, TLoadStatus::lsTooLarge);
}

TEST_F(StationDatabase, EmptyUpdateFileFallsBackToTheBuiltInDatabase) {
    Write(std::string(kUpdateDatabaseName), std::string_view());
    const TLoadedDatabase loaded = LoadStationDatabase(FDir, FBuiltIn);
    EXPECT_EQ(loaded.Source, TDatabaseSource::dsBuiltIn);
    EXPECT_EQ(loaded.Tree->Root()->Caption, "Built-in");

    // Nothing readable anywhere still gives a tree with the default root.
    const TLoadedDatabase nothing = LoadStationDatabase(FDir, {});
    ASSERT_NE(nothing.Tree->Root(), nullptr);
    EXPECT_EQ(nothing.Tree->Root()->Caption, kStationRootCaption);
}

TEST_F(StationDatabase, PlaylistsBecomeAFolderOfStations) {
    const auto m3u = Write("Morning Mix.m3u", "\xEF\xBB\xBF#EXTM3U\r\n"
                                              "#EXTINF:-1,First Station\r\n"
                                              "http://one.example/stream\r\n"
                                              "\r\n"
                                              "# a comment\n"
                                              "http://two.example/stream\n"
                                              "#EXTINF:-1 user-agent=\"Mozilla/5.0 (KHTML, "
                                              "like Gecko)\" tvg-logo=\"http://l/x.png\","
                                              "Real Name\r"
                                              "https://three.example/s\n"
                                              "relative/dropped.mp3\n"
                                              "/music/local.mp3\n");
    auto tree = ImportStationFile(m3u);
    EXPECT_EQ(DescribeTree(*tree->Root()),
              "Station\n"
              "  Morning Mix\n"
              "    First Station | 0 | http://one.example/stream |  | \n"
              "    http://two.example/stream | 0 | http://two.example/stream |  | \n"
              "    Real Name | 0 | https://three.example/s |  | \n"
              "    /music/local.mp3 | 0 | /music/local.mp3 |  | \n");

    const auto pls = Write("list.PLS", "[playlist]\n"
                                       "NumberOfEntries=3\n"
                                       "File2=http://second\n"
                                       "Title2=Second\n"
                                       "file1 = http://first\n"
                                       "Title1=First\n"
                                       "Title3=No address\n"
                                       "Version=2\n");
    tree = ImportStationFile(pls);
    EXPECT_EQ(DescribeTree(*tree->Root()), "Station\n"
                                           "  list\n"
                                           "    First | 0 | http://first |  | \n"
                                           "    Second | 0 | http://second |  | \n");

    const auto xspf = Write("jazz.xspf", "<playlist version=\"1\"><trackList><track>"
                                         "<title>Jazz</title><location>https://jazz.example/"
                                         "</location></track></trackList></playlist>");
    tree = ImportStationFile(xspf);
    EXPECT_EQ(DescribeTree(*tree->Root()), "Station\n"
                                           "  jazz\n"
                                           "    Jazz | 0 | https://jazz.example/ |  | \n");
}

TEST_F(StationDatabase, ImportReportsUnusableFiles) {
    EXPECT_THROW((void)ImportStationFile(Write("empty.pls", "[playlist]\nNumberOfEntries=0\n")),
                 EStationImportError);
    EXPECT_THROW((void)ImportStationFile(FDir / "missing.m3u"), EStationImportError);
    EXPECT_THROW((void)ImportStationFile(FDir / "missing.xml"), EStationImportError);
    EXPECT_THROW((void)ImportStationFile(FDir), EStationImportError);
    EXPECT_THROW((void)ImportStationFile(Write("bad.xml", "<stations><item></stations>")),
                 EXmlImportError);
}

TEST_F(StationDatabase, ExportedXmlImportsToAnEquivalentTree) {
    TVirtualTree tree("Station");
    PVirtualNode folder = tree.Add(tree.Root());
    folder->Caption = "Rock & <Roll> \"quoted\" 'single'";
    PVirtualNode station = tree.Add(folder);
    station->Caption = "Ünïcødé 電台";
    station->Url = "http://host/a?b=1&c=2";
    station->Frequency = 99999998;
    station->ThumbNail = "logo.png";
    station->Description = "Line one\r\nLine\ttwo";
    PVirtualNode bare = tree.Add(tree.Root());
    bare->Caption = "Bare";

    const auto file = Write("export.xml", ExportTreeToXml(tree));
    TVirtualTree back("Station");
    back.ImportFromXML(file);
    EXPECT_EQ(DescribeTree(*back.Root()), DescribeTree(*tree.Root()));
}

TEST(StationDatabaseStats, CountsNodesFoldersStationsAndDepth) {
    TVirtualTree tree("Station");
    const auto bytes = TStreamBytes()
                           .Folder("Root", 2)
                           .Folder("A", 2)
                           .Folder("B", 1)
                           .Station("x")
                           .Station("y")
                           .Station("z")
                           .Bytes();
    ASSERT_EQ(tree.LoadFromStream(bytes), TLoadStatus::lsComplete);
    const TTreeStats stats = ComputeTreeStats(*tree.Root());
    EXPECT_EQ(stats.Nodes, 6);
    EXPECT_EQ(stats.Folders, 3);
    EXPECT_EQ(stats.Stations, 3);
    EXPECT_EQ(stats.Depth, 3);
}

} // namespace
