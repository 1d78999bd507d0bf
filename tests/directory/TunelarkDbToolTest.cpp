// Runs the built tunelark-db as a user would.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "directory/TreeTestSupport.h"
#include "directory/UVirtualTree.h"
#include "support/URunProgram.h"

namespace {

using TRun = TProgramRun;

// Each test gets its own temporary directory, named by process id and test name. It is emptied
// before the test and removed after, so parallel runs and reruns never see old files.
class DatabaseTool : public testing::Test {
protected:
    void SetUp() override {
        FDir = std::filesystem::temp_directory_path() /
               ("tunelark-dbtool-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    // The tool path comes from the build directory, so the tests run the freshly built binary.
    static TRun Run(const std::string& arguments) {
        return RunProgram(std::string(TUNELARK_BINARY_DIR) + "/tools/tunelark-db/tunelark-db " +
                          arguments);
    }

    std::string Path(const std::string& name) const { return (FDir / name).string(); }
    std::string Write(const std::string& name, std::string_view content) const {
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is handed to the tool.
        std::ofstream(FDir / name, std::ios::binary) << content;
        return Path(name);
    }
    static std::string ReadFile(const std::string& path) {
        // A missing file reads as empty text rather than failing.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path FDir;
};

TEST_F(DatabaseTool, ShippedXmlRoundTripsThroughExport) {
    const std::string xml = std::string(TUNELARK_BINARY_DIR) + "/resources/stations.xml";
    // Runs import, export, then import again. If export and import lose nothing, the two databases
    // are byte-identical.
    TRun run = Run("import " + xml + " " + Path("a.db"));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    run = Run("export " + Path("a.db") + " " + Path("a.xml"));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    run = Run("import " + Path("a.xml") + " " + Path("b.db"));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // The stream holds captions, station fields and shape only, so equal bytes mean equal trees.
    const std::string first = ReadFile(Path("a.db"));
    // The size floor keeps the equality check from passing on two empty or tiny files.
    EXPECT_GT(first.size(), 1'000'000U);
    EXPECT_TRUE(first == ReadFile(Path("b.db")));

    // The database built into the program is the same conversion.
    run = Run("export --builtin " + Path("builtin.xml"));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(ReadFile(Path("builtin.xml")) == ReadFile(Path("a.xml")));
}

TEST_F(DatabaseTool, StatsSearchAndListOnTheBuiltInDatabase) {
    TRun run = Run("stats --builtin");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    std::istringstream lines(run.Output);
    std::string line;
    long long nodes = 0;
    long long stations = 0;
    while (std::getline(lines, line)) {
        // The counts come from the lines "nodes: N" and "stations: N"; the offsets 7 and 10 are
        // the lengths of those prefixes.
        if (line.starts_with("nodes: ")) {
            nodes = std::stoll(line.substr(7));
        } else if (line.starts_with("stations: ")) {
            stations = std::stoll(line.substr(10));
        }
    }
    EXPECT_GT(nodes, 20000);
    EXPECT_GT(stations, 20000);

    // The search is case-insensitive: JAZZ is expected to find the lower-case "jazz".
    run = Run("search --builtin JAZZ");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("jazz"), std::string::npos);
    EXPECT_NE(run.Output.find("stations found"), std::string::npos);

    run = Run("list --builtin");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // List output is tab-separated: id, kind, caption, then a count.
    EXPECT_NE(run.Output.find("\tfolder\tCountries\t"), std::string::npos) << run.Output;
}

TEST_F(DatabaseTool, ImportsPlaylistsAndListsFolders) {
    const std::string pls =
        Write("Favourites.pls", "[playlist]\nFile1=http://one\nTitle1=One\nFile2=http://two\n");
    // A .pls playlist imports as one folder named after the file, with one station per File entry.
    TRun run = Run("import " + pls + " " + Path("p.db"));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    run = Run("list " + Path("p.db"));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // Root id 2 (a loaded root follows the constructor's), the folder 3.
    EXPECT_NE(run.Output.find("3\tfolder\tFavourites\t(2 entries)"), std::string::npos)
        << run.Output;
    // Passing an id lists that folder's children. An entry without a Title uses its url as its
    // caption.
    run = Run("list " + Path("p.db") + " 3");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("station\tOne\thttp://one"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("station\thttp://two\thttp://two"), std::string::npos) << run.Output;
}

TEST_F(DatabaseTool, BadInputGivesAMessageAndAnErrorCode) {
    // A root holding two stations. The last record ends in two empty texts, each a zero length
    // field, so cutting three bytes ends inside the final length field.
    const auto complete =
        TStreamBytes().Folder("Root", 2).Station("A", "http://a").Station("B").Bytes();
    const std::string truncated =
        Write("truncated.db", std::string_view(reinterpret_cast<const char*>(complete.data()),
                                               complete.size() - 3));
    const std::string hostile = Write("hostile.db", [] {
        // The folder claims 0x7fffffff children, yet none follow; the tool is expected to report
        // it as damaged.
        const auto bytes = TStreamBytes().Folder("Root", 0x7fffffff).Bytes();
        return std::string(bytes.begin(), bytes.end());
    }());
    const std::string malformed = Write("bad.xml", "<stations><folder name=\"x\"></stations>");
    const std::string empty = Write("empty.db", "");
    // Exit code 2 marks usage errors and 1 marks input that cannot be read or is damaged. Each
    // message is matched as a substring of the output.
    struct TCase {
        std::string Arguments;
        int ExitCode;
        std::string Message;
    };
    const std::vector<TCase> cases = {
        {"", 2, "no command"},
        {"frobnicate x", 2, "unknown command"},
        {"stats", 2, "wrong number of arguments"},
        {"stats " + Path("missing.db"), 1, "no such file"},
        {"stats " + truncated, 1, "damaged station database (truncated)"},
        {"search " + hostile + " x", 1, "damaged station database"},
        {"list " + empty, 1, "damaged station database (empty)"},
        {"export " + FDir.string() + " " + Path("out.xml"), 1, "no such file"},
        {"import " + malformed + " " + Path("out.db"), 1, "bad.xml"},
        {"import " + Path("missing.xml") + " " + Path("out.db"), 1, "no such file"},
        {"list --builtin abc", 2, "must be a number"},
        {"list --builtin 999999999", 1, "no node with id"},
    };
    for (const TCase& c : cases) {
        // Labels each failure with the arguments of the case.
        SCOPED_TRACE(c.Arguments);
        const TRun run = Run(c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output;
        EXPECT_NE(run.Output.find(c.Message), std::string::npos) << run.Output;
    }
    // out.db is the target of both failing imports, and neither may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(FDir / "out.db"));
    EXPECT_EQ(Run("--help").ExitCode, 0);
}

TEST_F(DatabaseTool, BuildsADatabaseFromASavedDirectoryReply) {
    const std::string reply = std::string(TUNELARK_TEST_FIXTURES) + "/directory/stations.json";
    // Builds from a saved JSON reply. "kept 15" matches the 15 stations that the tree tests count
    // in the same fixture.
    TRun run = Run("directory " + reply + " " + Path("dir.db"));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("kept 15"), std::string::npos) << run.Output;
    run = Run("search " + Path("dir.db") + " Spree");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("https://spree.example.de/jazz"), std::string::npos) << run.Output;

    // A cut-off reply is refused and writes nothing.
    const std::string whole = ReadFile(reply);
    // A third of the file ends mid-JSON, so the reply counts as truncated and no database is
    // written.
    run = Run("directory " + Write("cut.json", whole.substr(0, whole.size() / 3)) + " " +
              Path("cut.db"));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Output.find("truncated"), std::string::npos) << run.Output;
    EXPECT_FALSE(std::filesystem::exists(FDir / "cut.db"));
    // An empty list is complete JSON but holds no stations; the tool still fails and writes
    // nothing.
    run = Run("directory " + Write("empty.json", "[]") + " " + Path("empty.db"));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(FDir / "empty.db"));
}

} // namespace
