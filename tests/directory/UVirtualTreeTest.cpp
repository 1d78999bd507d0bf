#include "directory/UVirtualTree.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <unistd.h>

#include "directory/TreeTestSupport.h"

namespace {

// Root "Directory" > "Europe" > ("Germany" > two stations), a station with every field, and a
// station with no address, logo or description.
std::unique_ptr<TVirtualTree> SampleTree() {
    auto tree = std::make_unique<TVirtualTree>("Directory");
    PVirtualNode europe = tree->Add(tree->Root());
    europe->Caption = "Europe";
    PVirtualNode germany = tree->Add(europe);
    germany->Caption = "Germany";
    PVirtualNode one = tree->Add(germany);
    one->Caption = "Einslive";
    one->Url = "http://example.org/1live.mp3";
    one->Frequency = 106700000;
    one->ThumbNail = "http://example.org/1live.png";
    one->Description = "Pop - Köln, Germany";
    PVirtualNode two = tree->Add(germany);
    two->Caption = "Радио ☂";
    two->Url = "1234";
    PVirtualNode bare = tree->Add(tree->Root());
    bare->Caption = "Bare";
    return tree;
}

std::filesystem::path WriteTempFile(const std::string& name, std::string_view content) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("tunelark-tree-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST(VirtualTree, NewTreeNumbersNodesFromTheRoot) {
    TVirtualTree tree("Station");
    ASSERT_NE(tree.Root(), nullptr);
    EXPECT_EQ(tree.Root()->Caption, "Station");
    EXPECT_EQ(tree.Root()->id, 1);
    PVirtualNode a = tree.Add(tree.Root());
    PVirtualNode b = tree.Add(a);
    EXPECT_EQ(a->id, 2);
    EXPECT_EQ(b->id, 3);
    EXPECT_EQ(b->Parent, a);
    EXPECT_EQ(tree.Add(nullptr), nullptr);
    EXPECT_EQ(tree.Find(3), b);
    EXPECT_EQ(tree.Find(99), nullptr);
}

TEST(VirtualTree, SaveAndLoadKeepsCaptionsFieldsAndShape) {
    const auto tree = SampleTree();
    std::stringstream stream;
    tree->SaveToStream(stream);

    TVirtualTree loaded("Other");
    EXPECT_EQ(loaded.LoadFromStream(stream), TLoadStatus::lsComplete);
    ASSERT_NE(loaded.Root(), nullptr);
    EXPECT_EQ(DescribeTree(*loaded.Root()), DescribeTree(*tree->Root()));
    EXPECT_EQ(loaded.Root()->Caption, "Directory");
    // Fresh ids, unique, parents not stored.
    std::set<std::int32_t> ids;
    WalkTree(*loaded.Root(), [&](const TVirtualNode& node, int) {
        EXPECT_TRUE(ids.insert(node.id).second);
        EXPECT_EQ(node.Parent, nullptr);
    });
    EXPECT_EQ(loaded.SaveToBytes(), tree->SaveToBytes());
}

TEST(VirtualTree, WritesTheDocumentedBytes) {
    TVirtualTree tree("R");
    PVirtualNode station = tree.Add(tree.Root());
    station->Caption = "S";
    station->Frequency = 0x01020304;
    // Masked texts; a station without address, logo and description ends in three zero counts.
    const auto expected =
        TStreamBytes().Folder("R", 1).Text("S").Int(0).Int(0x01020304).Int(0).Int(0).Int(0).Bytes();
    EXPECT_EQ(tree.SaveToBytes(), expected);
    EXPECT_EQ(expected[4], static_cast<std::uint8_t>('R' ^ kStreamTextMask));
}

TEST(VirtualTree, ChildlessRecordIsAlwaysAStation) {
    TVirtualTree tree("x");
    const auto bytes =
        TStreamBytes().Folder("Root", 2).Station("A", "http://a").Station("B").Bytes();
    ASSERT_EQ(tree.LoadFromStream(bytes), TLoadStatus::lsComplete);
    ASSERT_EQ(tree.Root()->ChildNodes.size(), 2U);
    EXPECT_EQ(tree.Root()->ChildNodes[0]->Url, "http://a");
    EXPECT_FALSE(tree.Root()->ChildNodes[1]->IsFolder());
}

TEST(VirtualTree, LoadingReadsFromTheStartOfTheStream) {
    const auto tree = SampleTree();
    std::stringstream stream;
    tree->SaveToStream(stream);
    std::string skip;
    stream >> skip; // moves the read position
    TVirtualTree loaded("x");
    EXPECT_EQ(loaded.LoadFromStream(stream), TLoadStatus::lsComplete);
    EXPECT_EQ(DescribeTree(*loaded.Root()), DescribeTree(*tree->Root()));
}

TEST(VirtualTree, FindReturnsTheFirstNodeInDepthFirstOrder) {
    auto tree = SampleTree();
    PVirtualNode europe = tree->Root()->ChildNodes[0].get();
    PVirtualNode deep = europe->ChildNodes[0]->ChildNodes[0].get();
    PVirtualNode bare = tree->Root()->ChildNodes[1].get();
    deep->id = 500;
    bare->id = 500;
    EXPECT_EQ(tree->Find(500), deep);
}

TEST(VirtualTree, DabFolderCanBeRemovedAndAppendedAgain) {
    auto tree = SampleTree();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PVirtualNode old = tree->Find(kDabFolderId);
        tree->Delete(old);
        EXPECT_EQ(old, nullptr);
        PVirtualNode dab = tree->Add(tree->Root());
        dab->Caption = kDabFolderCaption;
        dab->id = kDabFolderId;
        PVirtualNode service = tree->Add(dab);
        service->Caption = "Service";
        service->Url = "DAB:0";
        ASSERT_EQ(tree->Root()->ChildNodes.size(), 3U);
        EXPECT_EQ(tree->Root()->ChildNodes.back().get(), dab);
        EXPECT_EQ(tree->Find(kDabFolderId), dab);
    }
    PVirtualNode dab = tree->Find(kDabFolderId);
    tree->Delete(dab);
    EXPECT_EQ(tree->Root()->ChildNodes.size(), 2U);
    EXPECT_EQ(tree->Find(kDabFolderId), nullptr);
}

TEST(VirtualTree, CloneIsADeepCopyWithTheSameIdsAndCounter) {
    const auto tree = SampleTree();
    const auto copy = tree->Clone();
    EXPECT_EQ(copy->SaveToBytes(), tree->SaveToBytes());
    std::vector<std::int32_t> ids;
    WalkTree(*tree->Root(), [&](const TVirtualNode& node, int) { ids.push_back(node.id); });
    std::vector<std::int32_t> copiedIds;
    WalkTree(*copy->Root(), [&](const TVirtualNode& node, int) { copiedIds.push_back(node.id); });
    EXPECT_EQ(copiedIds, ids);
    // The copy changes alone and numbers on where the original would.
    PVirtualNode added = copy->Add(copy->Find(ids[1]));
    PVirtualNode original = tree->Add(tree->Root());
    EXPECT_EQ(added->id, original->id);
    copy->Root()->ChildNodes[0]->Caption = "Changed";
    EXPECT_EQ(tree->Root()->ChildNodes[0]->Caption, "Europe");
    EXPECT_EQ(copy->Find(added->id), added);
    PVirtualNode gone = copy->Find(ids[2]);
    copy->Delete(gone);
    EXPECT_NE(tree->Find(ids[2]), nullptr);
}

TEST(VirtualTree, DeletesNodesThatCameFromAStream) {
    TVirtualTree tree("x");
    const auto bytes =
        TStreamBytes().Folder("Root", 2).Folder("F", 1).Station("A").Station("B").Bytes();
    ASSERT_EQ(tree.LoadFromStream(bytes), TLoadStatus::lsComplete);
    PVirtualNode folder = tree.Root()->ChildNodes[0].get();
    ASSERT_EQ(folder->Parent, nullptr);
    tree.Delete(folder);
    ASSERT_EQ(tree.Root()->ChildNodes.size(), 1U);
    EXPECT_EQ(tree.Root()->ChildNodes[0]->Caption, "B");
    PVirtualNode none = nullptr;
    tree.Delete(none);
    EXPECT_EQ(none, nullptr);
}

TEST(VirtualTree, ClearKeepsTheRootAndRestartsIds) {
    auto tree = SampleTree();
    tree->Clear();
    EXPECT_EQ(tree->Root()->Caption, "Directory");
    EXPECT_TRUE(tree->Root()->ChildNodes.empty());
    PVirtualNode added = tree->Add(tree->Root());
    EXPECT_NE(added->id, tree->Root()->id);
    EXPECT_EQ(tree->Find(added->id), added);
}

TEST(VirtualTree, VeryDeepTreesNeitherOverflowTheStackNorHang) {
    auto tree = std::make_unique<TVirtualTree>("deep");
    PVirtualNode node = tree->Root();
    for (int i = 0; i < 1'000'000; ++i) {
        node = tree->Add(node);
    }
    node->Caption = "bottom";
    EXPECT_EQ(tree->Find(node->id), node);
    // Saving works at any depth; loading stops at the nesting limit.
    const auto bytes = tree->SaveToBytes();
    TVirtualTree loaded("x");
    EXPECT_EQ(loaded.LoadFromStream(bytes), TLoadStatus::lsTooDeep);
    int depth = 0;
    WalkTree(*loaded.Root(), [&](const TVirtualNode&, int d) { depth = std::max(depth, d); });
    EXPECT_EQ(depth, kMaxTreeDepth);
    tree.reset();
}

struct THostileCase {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    TLoadStatus Status;
    bool HasRoot;
    std::size_t RootChildren;
};

void PrintTo(const THostileCase& row, std::ostream* out) {
    *out << row.Name;
}

std::vector<std::uint8_t> DeepChain(int levels) {
    TStreamBytes bytes;
    for (int i = 0; i < levels; ++i) {
        bytes.Folder("d", 1);
    }
    return TStreamBytes().Raw(bytes.Bytes()).Station("leaf").Bytes();
}

std::vector<THostileCase> HostileCases() {
    const auto complete =
        TStreamBytes().Folder("Root", 2).Station("A", "http://a").Station("B").Bytes();
    auto cut = [](std::vector<std::uint8_t> bytes, std::size_t drop) {
        bytes.resize(bytes.size() - drop);
        return bytes;
    };
    return {
        {"EmptyStream", {}, TLoadStatus::lsEmpty, false, 0},
        {"ThreeBytes", {1, 0, 0}, TLoadStatus::lsTruncated, true, 0},
        {"CaptionByteCountBeyondEnd", TStreamBytes().Int(1000).Raw({'a', 'b'}).Bytes(),
         TLoadStatus::lsTruncated, true, 0},
        {"CaptionByteCountMaximum", TStreamBytes().Int(0x7fffffff).Bytes(),
         TLoadStatus::lsTruncated, true, 0},
        {"NegativeByteCount", TStreamBytes().Int(-5).Bytes(), TLoadStatus::lsBadCount, true, 0},
        {"ChildCountMaximum", TStreamBytes().Folder("Root", 0x7fffffff).Station("A").Bytes(),
         TLoadStatus::lsTruncated, true, 1},
        {"NegativeChildCount", TStreamBytes().Folder("Root", 1).Folder("F", -1).Bytes(),
         TLoadStatus::lsBadCount, true, 1},
        {"EndsBetweenChildren", cut(complete, 25), TLoadStatus::lsTruncated, true, 1},
        {"EndsInsideStationFields", cut(complete, 6), TLoadStatus::lsTruncated, true, 2},
        {"CountCutShort", TStreamBytes().Text("Root").Raw({2, 0}).Bytes(), TLoadStatus::lsTruncated,
         true, 0},
        {"TrailingBytes", TStreamBytes().Raw(complete).Raw({0xFF}).Bytes(),
         TLoadStatus::lsTrailingBytes, true, 2},
        {"NestingAtTheLimit", DeepChain(kMaxTreeDepth), TLoadStatus::lsComplete, true, 1},
        {"NestingBeyondTheLimit", DeepChain(kMaxTreeDepth + 1), TLoadStatus::lsTooDeep, true, 1},
        {"NestingFarBeyondTheLimit", DeepChain(200'000), TLoadStatus::lsTooDeep, true, 1},
    };
}

class HostileStream : public testing::TestWithParam<THostileCase> {};

TEST_P(HostileStream, KeepsWhatWasReadAndNeverReadsPastTheEnd) {
    const THostileCase& c = GetParam();
    // A copy of exactly the bytes, so a read past the end shows up under the sanitizers.
    const std::vector<std::uint8_t> bytes(c.Bytes.begin(), c.Bytes.end());
    TVirtualTree tree("Station");
    EXPECT_EQ(tree.LoadFromStream(bytes), c.Status);
    ASSERT_EQ(tree.Root() != nullptr, c.HasRoot);
    if (tree.Root() != nullptr) {
        EXPECT_EQ(tree.Root()->ChildNodes.size(), c.RootChildren);
        EXPECT_LE(tree.Root()->ChildNodes.capacity(), bytes.size());
        WalkTree(*tree.Root(), [](const TVirtualNode& node, int) {
            for (const auto& child : node.ChildNodes) {
                EXPECT_NE(child, nullptr);
            }
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileStream, testing::ValuesIn(HostileCases()),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(VirtualTree, ImportsXmlFoldersAndStations) {
    const auto file = WriteTempFile("import.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<stations name="ignored">
  <folder name="Countries" code="ignored">
    <region name="Bayern">
      <item name="Both" url="http://url" sid="77" freq="99500000" description="Rock &amp; Pop" thumbnailurl="logo.png"/>
      <item name="EmptyUrl" url="" sid="4321"/>
      <item name="SidOnly" sid="55" freq="fast"/>
    </region>
    <item name="Nothing"/>
  </folder>
  <!-- comments and text are not nodes -->
  <folder name="Empty"/>
</stations>)");
    TVirtualTree tree("Station");
    tree.ImportFromXML(file);
    EXPECT_EQ(DescribeTree(*tree.Root()),
              "Station\n"
              "  Countries\n"
              "    Bayern\n"
              "      Both | 99500000 | http://url | logo.png | Rock & Pop\n"
              "      EmptyUrl | 0 | 4321 |  | \n"
              "      SidOnly | 0 | 55 |  | \n"
              "    Nothing | 0 |  |  | \n"
              "  Empty | 0 |  |  | \n");
    std::set<std::int32_t> ids;
    WalkTree(*tree.Root(),
             [&](const TVirtualNode& node, int) { EXPECT_TRUE(ids.insert(node.id).second); });
    PVirtualNode bayern = tree.Root()->ChildNodes[0]->ChildNodes[0].get();
    EXPECT_EQ(bayern->Parent, tree.Root()->ChildNodes[0].get());
    EXPECT_EQ(tree.Root()->ChildNodes[0]->Parent, tree.Root());
    std::filesystem::remove(file);
}

TEST(VirtualTree, FailedXmlImportLeavesTheTreeUnchanged) {
    std::string deep = "<stations>";
    for (int i = 0; i < kMaxTreeDepth + 1; ++i) {
        deep += "<folder name=\"f\">";
    }
    deep += "<item name=\"x\"/>";
    for (int i = 0; i < kMaxTreeDepth + 1; ++i) {
        deep += "</folder>";
    }
    deep += "</stations>";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"malformed.xml", "<stations><folder name=\"a\"><item name=\"b\"></stations>"},
        {"empty.xml", ""},
        {"deep.xml", deep},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        const auto file = WriteTempFile(name, content);
        auto tree = SampleTree();
        const std::string before = DescribeTree(*tree->Root());
        EXPECT_THROW(tree->ImportFromXML(file), EXmlImportError);
        EXPECT_EQ(DescribeTree(*tree->Root()), before);
        std::filesystem::remove(file);
    }
    auto tree = SampleTree();
    EXPECT_THROW(tree->ImportFromXML("/nonexistent/tunelark/stations.xml"), EXmlImportError);
}

} // namespace
