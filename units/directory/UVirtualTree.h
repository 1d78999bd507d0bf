#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The station directory in memory: folders with stations at the leaves.
//
// Stream format (station database files and the built-in "Radio" resource): depth-first, parent
// before children, every integer 32-bit signed little-endian, every text a byte count followed by
// that many UTF-8 bytes each XOR-ed with kStreamTextMask. A node record is
//   Caption, child count n, then either the n child records (n > 0)
//   or Frequency, Url, ThumbNail, Description (n = 0).
// One root record; ids and parents are not stored.
//
// Station details (directory stations: identifier, codec, bit rate, position) follow the root
// record as an optional block that older files lack: the four bytes "TLD1", a table count and
// that many detail records (Uuid, Codec, then Bitrate, Latitude and Longitude in millionths of a
// degree, Flags: bit 0 = has a position), then a count of station references and that many pairs
// (station number in depth-first order counting stations only, table index). A file without the
// block reads as before; a damaged block makes the whole file damaged.

struct TVirtualNode;

// What a station of the community directory carries beyond the station record. Shared between
// the repeats of one station in the tree (Countries, Genres, Languages) and never changed once
// a tree holding it is published.
struct TStationDetails {
    std::string Uuid;         // the directory's station identifier; empty for other stations
    std::string Codec;        // "MP3", "AAC", "AAC+", "OGG", ... as the directory names it
    std::int32_t Bitrate = 0; // kbit/s; 0 when unknown
    bool HasPosition = false;
    float Latitude = 0.0F;  // degrees north
    float Longitude = 0.0F; // degrees east
};
// Observing pointer; nodes are owned by their parent's ChildNodes (the root by the tree).
using PVirtualNode = TVirtualNode*;
using TNodeArray = std::vector<std::unique_ptr<TVirtualNode>>;

struct TVirtualNode {
    // Set by Add; nullptr for the root and for nodes read from a stream or imported elsewhere.
    PVirtualNode Parent = nullptr;
    std::int32_t id = 0;
    // Hz; 0 when unknown. Only meaningful on stations.
    std::int32_t Frequency = 0;
    std::string Caption;
    std::string Url;
    std::string ThumbNail;
    std::string Description;
    // Stations of the community directory only; nullptr elsewhere.
    std::shared_ptr<const TStationDetails> Details;
    // Children in display order; a node without children is a station. Never holds nullptr.
    TNodeArray ChildNodes;

    TVirtualNode() = default;
    TVirtualNode(const TVirtualNode&) = delete;
    TVirtualNode& operator=(const TVirtualNode&) = delete;
    // Frees the descendants without recursion, so any depth is safe.
    ~TVirtualNode();

    [[nodiscard]] bool IsFolder() const { return !ChildNodes.empty(); }
};

// The one-byte mask combined with every text byte of the stream format. Changing it makes every
// existing database file unreadable.
inline constexpr std::uint8_t kStreamTextMask = 0xA7;

// Nesting limit for streams and XML. The root is level 0; a record that would sit deeper than
// this ends the stream read (as if the data stopped there) and makes an XML import fail.
inline constexpr int kMaxTreeDepth = 64;

// The folder that DAB reception appends to the root ("DAB Radio", id 0xDABDAB).
inline constexpr std::int32_t kDabFolderId = 14335403;
inline constexpr std::string_view kDabFolderCaption = "DAB Radio";

// What a record's texts may hold once read from a stream; the bytes beyond are skipped unread
// into memory. A longer caption or description is cut (at a UTF-8 character), a longer address
// or picture reference is dropped.
inline constexpr std::size_t kMaxCaptionBytes = 256;
inline constexpr std::size_t kMaxDescriptionBytes = 1024;
inline constexpr std::size_t kMaxReferenceBytes = 8192;

struct TStreamLoadOptions {
    // Skips a station without an address, and a folder left without children, as it is read: a
    // file of millions of empty records then costs only what its stations need.
    bool DropEmptyStations = false;
};

enum class TLoadStatus : std::uint8_t {
    lsComplete,  // one whole root record and nothing after it
    lsEmpty,     // no data: the tree has no root
    lsTruncated, // the data ended inside the tree or a count/byte count promised more than remained
    lsBadCount,  // a negative child count or byte count
    lsTooDeep,   // nesting beyond kMaxTreeDepth
    lsTrailingBytes, // a complete tree followed by further bytes (which are ignored)
    lsTooLarge,      // a file beyond its size bound, not read
};
// Short English description for diagnostics ("truncated", ...).
[[nodiscard]] std::string_view LoadStatusText(TLoadStatus status);

// Raised by ImportFromXML for a missing, unreadable, malformed or too deeply nested file.
class EXmlImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The station tree. No lock of its own: a tree that browsers may read is published as an
// immutable snapshot (std::shared_ptr<const IVirtualTree>, see directory/UTreeSnapshots.h) and
// never changed again; a change is made on a Clone and published as the next snapshot.
class IVirtualTree {
public:
    virtual ~IVirtualTree() = default;

    // Deletes every child of the root (the root stays, with its caption) and restarts the ids:
    // the root gets id 1, the next node added id 2.
    virtual void Clear() = 0;
    // First node with this id in depth-first order (parent before children); nullptr when none.
    [[nodiscard]] virtual PVirtualNode Find(std::int32_t id) const = 0;
    // Appends a new empty node with a fresh id as the last child of node; nullptr for nullptr.
    virtual PVirtualNode Add(PVirtualNode node) = 0;
    // Unlinks the node from its parent and frees it with all its descendants; node is set to
    // nullptr in any case. Deleting the root leaves the tree without one.
    virtual void Delete(PVirtualNode& node) = 0;
    // Replaces the root's children by the document element's children. Throws EXmlImportError;
    // the tree is left unchanged then.
    virtual void ImportFromXML(const std::filesystem::path& filename) = 0;
    // Replaces the whole tree, root included, by the record at the start of the data. Whatever was
    // read before damage or the end of the data is kept (a partial tree); an empty input leaves
    // the tree without a root. Never reads past the end and never allocates more than the
    // remaining bytes justify.
    [[nodiscard]] virtual TLoadStatus LoadFromStream(std::span<const std::uint8_t> data,
                                                     TStreamLoadOptions options) = 0;
    [[nodiscard]] TLoadStatus LoadFromStream(std::span<const std::uint8_t> data) {
        return LoadFromStream(data, TStreamLoadOptions{});
    }
    // Reads the whole stream from its start, then as above.
    [[nodiscard]] virtual TLoadStatus LoadFromStream(std::istream& stream) = 0;
    // Writes the root record at the stream's current position; nothing when there is no root.
    virtual void SaveToStream(std::ostream& stream) const = 0;
    [[nodiscard]] virtual std::vector<std::uint8_t> SaveToBytes() const = 0;
    // nullptr only after an empty stream was loaded or the root was deleted.
    [[nodiscard]] virtual PVirtualNode Root() const = 0;
    // A deep copy with the same ids, captions and id counter: the next Add on the copy gets the
    // id the original would have given.
    [[nodiscard]] virtual std::unique_ptr<IVirtualTree> Clone() const = 0;
};

class TVirtualTree final : public IVirtualTree {
public:
    // The root gets the caption name and id 1.
    explicit TVirtualTree(std::string_view name);

    void Clear() override;
    [[nodiscard]] PVirtualNode Find(std::int32_t id) const override;
    PVirtualNode Add(PVirtualNode node) override;
    void Delete(PVirtualNode& node) override;
    void ImportFromXML(const std::filesystem::path& filename) override;
    using IVirtualTree::LoadFromStream;
    [[nodiscard]] TLoadStatus LoadFromStream(std::span<const std::uint8_t> data,
                                             TStreamLoadOptions options) override;
    [[nodiscard]] TLoadStatus LoadFromStream(std::istream& stream) override;
    void SaveToStream(std::ostream& stream) const override;
    [[nodiscard]] std::vector<std::uint8_t> SaveToBytes() const override;
    [[nodiscard]] PVirtualNode Root() const override { return FRoot.get(); }
    [[nodiscard]] std::unique_ptr<IVirtualTree> Clone() const override;

private:
    std::unique_ptr<TVirtualNode> NewNode();

    std::string FName;
    std::unique_ptr<TVirtualNode> FRoot;
    std::int32_t FIdCounter = 0;
};

// Calls visit(node, depth) for every node below and including node, depth-first, parent before
// children, children in order, without recursion. depth is 0 for node itself.
// TNode is TVirtualNode or const TVirtualNode.
template <typename TNode, typename TVisit> void WalkTree(TNode& node, TVisit&& visit) {
    struct TFrame {
        TNode* Node;
        std::size_t Next;
    };
    visit(node, 0);
    std::vector<TFrame> stack{{&node, 0}};
    while (!stack.empty()) {
        TFrame& top = stack.back();
        if (top.Next == top.Node->ChildNodes.size()) {
            stack.pop_back();
            continue;
        }
        TNode& child = *top.Node->ChildNodes[top.Next++];
        visit(child, static_cast<int>(stack.size()));
        if (!child.ChildNodes.empty()) {
            stack.push_back({&child, 0});
        }
    }
}
