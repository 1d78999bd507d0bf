/*
 * Keeps the station directory as an owned tree of nodes and moves it between memory, a compact
 * binary stream and XML. TVirtualTree owns the root, and each node owns its children through
 * unique_ptr. Ids come from one counter that NewNode advances, and Clear, ImportFromXML and Clone
 * reset or copy it. Saving walks the tree parent-first into TStreamWriter and appends a details
 * table only when some station has details; loading reads the same order back with TByteReader
 * under an explicit stack, then reads that optional table. Every traversal, destruction included,
 * uses an explicit stack or worklist, so deep trees never deepen the call stack.
 */
#include "directory/UVirtualTree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>
#include <unordered_map>
#include <utility>

#include <pugixml.hpp>

#include "directory/UStreamWriter.h"

namespace {

// Smallest possible node record: caption length, child count, frequency, three text lengths.
constexpr std::size_t kMinRecordBytes = 6 * sizeof(std::int32_t);

// Bounds-checked cursor over the loaded bytes. A failed ReadInt32 or an oversized text length
// moves the position to the end, so later reads fail too and AtEnd reports true; the position
// never passes the data's end.
class TByteReader {
public:
    explicit TByteReader(std::span<const std::uint8_t> data) : FData(data) {}

    [[nodiscard]] bool AtEnd() const { return FPos == FData.size(); }
    [[nodiscard]] bool StartsWith(std::string_view bytes) const {
        return Remaining() >= bytes.size() &&
               std::memcmp(FData.data() + FPos, bytes.data(), bytes.size()) == 0;
    }
    // Clamped to what remains, so skipping past the end just stops at it.
    void Skip(std::size_t bytes) { FPos += std::min(bytes, Remaining()); }
    [[nodiscard]] std::size_t Remaining() const { return FData.size() - FPos; }

    [[nodiscard]] bool ReadInt32(std::int32_t& value) {
        if (Remaining() < sizeof(std::uint32_t)) {
            FPos = FData.size();
            return false;
        }
        const std::uint8_t* p = FData.data() + FPos;
        // Little-endian whatever the host: bytes 01 00 00 00 give 1, and FF FF FF FF give -1 after
        // the cast below.
        const std::uint32_t raw =
            static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        value = static_cast<std::int32_t>(raw);
        FPos += sizeof(std::uint32_t);
        return true;
    }

    // Reads a masked text of at most maxBytes (cut at a UTF-8 character, or left empty when
    // drop); the rest is skipped without being copied. status tells why it failed.
    [[nodiscard]] bool ReadText(std::string& text, TLoadStatus& status, std::size_t maxBytes,
                                bool drop) {
        std::int32_t length = 0;
        if (!ReadInt32(length)) {
            status = TLoadStatus::lsTruncated;
            return false;
        }
        // Checked before the cast to size_t, where a negative length would turn into a huge one
        // and be reported as truncation instead.
        if (length < 0) {
            status = TLoadStatus::lsBadCount;
            return false;
        }
        if (static_cast<std::size_t>(length) > Remaining()) {
            FPos = FData.size();
            status = TLoadStatus::lsTruncated;
            return false;
        }
        const auto* first = reinterpret_cast<const char*>(FData.data() + FPos);
        // The position passes the whole stored text even when less is kept, so the next field is
        // read from the right place.
        FPos += static_cast<std::size_t>(length);
        std::size_t keep = static_cast<std::size_t>(length);
        if (keep > maxBytes) {
            if (drop) {
                text.clear();
                return true;
            }
            // first[keep] is the first byte not kept, and it exists because length exceeds
            // maxBytes. If it is a continuation byte, the cut splits a character, so keep steps
            // back until the next byte starts one: with maxBytes 256 and a two-byte character at
            // offsets 255 and 256, keep becomes 255.
            keep = maxBytes;
            // Back to the start of the character cut: continuation bytes are 10xxxxxx.
            while (keep > 0 &&
                   ((static_cast<std::uint8_t>(first[keep]) ^ kStreamTextMask) & 0xC0) == 0x80) {
                --keep;
            }
        }
        text.assign(first, keep);
        // Only the kept bytes are unmasked, after copying.
        for (char& c : text) {
            c = static_cast<char>(static_cast<std::uint8_t>(c) ^ kStreamTextMask);
        }
        return true;
    }

private:
    std::span<const std::uint8_t> FData;
    std::size_t FPos = 0;
};

// Microdegrees of the stored positions.
constexpr double kMicroDegrees = 1e6;

// Writes fields in the order readRecord reads them: caption and child count for every node, and
// the four station fields only for nodes without children. Stations are numbered in walk order,
// and each details pointer gets one table slot the first time it appears, so repeats share a
// record: three leaves holding one TStationDetails yield one table entry and three references to
// index 0.
void WriteTree(const TVirtualNode& root, TStreamWriter& writer) {
    // Each distinct details record once, in the order first met; (station number, index).
    std::unordered_map<const TStationDetails*, std::int32_t> indexOf;
    std::vector<const TStationDetails*> table;
    std::vector<std::pair<std::int32_t, std::int32_t>> references;
    std::int32_t stationNumber = 0;
    WalkTree(root, [&](const TVirtualNode& node, int) {
        writer.Text(node.Caption);
        writer.Int32(static_cast<std::int32_t>(node.ChildNodes.size()));
        if (node.ChildNodes.empty()) {
            writer.Int32(node.Frequency);
            writer.Text(node.Url);
            writer.Text(node.ThumbNail);
            writer.Text(node.Description);
            if (node.Details) {
                const auto [it, added] = indexOf.try_emplace(
                    node.Details.get(), static_cast<std::int32_t>(table.size()));
                if (added) {
                    table.push_back(node.Details.get());
                }
                references.emplace_back(stationNumber, it->second);
            }
            ++stationNumber;
        }
    });
    // With no details anywhere, the output stays in the older format without the block.
    if (table.empty()) {
        return;
    }
    WriteStationDetails(writer, table, references);
}

// Reads the details block after a complete root record and attaches it to the stations.
TLoadStatus ReadDetails(TByteReader& reader, TVirtualNode& root) {
    // The caller has already matched the magic with StartsWith, so it is skipped unread.
    reader.Skip(kStationDetailsMagic.size());
    TLoadStatus status = TLoadStatus::lsComplete;
    std::int32_t count = 0;
    if (!reader.ReadInt32(count)) {
        return TLoadStatus::lsTruncated;
    }
    if (count < 0) {
        return TLoadStatus::lsBadCount;
    }
    // Each details record takes at least kMinStationDetailsBytes, so a count larger than the
    // remaining bytes allow is truncation, and the reserve below never exceeds what the data could
    // hold.
    if (static_cast<std::size_t>(count) > reader.Remaining() / kMinStationDetailsBytes) {
        return TLoadStatus::lsTruncated;
    }
    std::vector<std::shared_ptr<const TStationDetails>> table;
    table.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        auto details = std::make_shared<TStationDetails>();
        std::int32_t latitude = 0;
        std::int32_t longitude = 0;
        std::int32_t flags = 0;
        // A directory id is 36 characters and a codec a short name: longer ones are no
        // directory's, so the id is dropped and the codec cut.
        if (!reader.ReadText(details->Uuid, status, 64, true) ||
            !reader.ReadText(details->Codec, status, 32, false)) {
            return status;
        }
        if (!reader.ReadInt32(details->Bitrate) || !reader.ReadInt32(latitude) ||
            !reader.ReadInt32(longitude) || !reader.ReadInt32(flags)) {
            return TLoadStatus::lsTruncated;
        }
        // A position counts only with flag bit 0 set and both values in range: 52,520,000 and
        // 13,405,000 become 52.52 and 13.405 degrees. An out-of-range pair leaves HasPosition
        // false and both floats at 0.
        details->HasPosition = (flags & 1) != 0 && std::abs(latitude) <= 90'000'000 &&
                               std::abs(longitude) <= 180'000'000;
        if (details->HasPosition) {
            details->Latitude = static_cast<float>(latitude / kMicroDegrees);
            details->Longitude = static_cast<float>(longitude / kMicroDegrees);
        }
        table.push_back(std::move(details));
    }
    std::int32_t referenceCount = 0;
    if (!reader.ReadInt32(referenceCount)) {
        return TLoadStatus::lsTruncated;
    }
    if (referenceCount < 0) {
        return TLoadStatus::lsBadCount;
    }
    // Each reference is two 32-bit values (eight bytes), so a count needing more than remains is
    // truncation.
    if (static_cast<std::size_t>(referenceCount) >
        reader.Remaining() / (2 * sizeof(std::int32_t))) {
        return TLoadStatus::lsTruncated;
    }
    // Station numbers index the leaves below the root in walk order; the root itself is not
    // counted, even when it has no children.
    std::vector<TVirtualNode*> stations;
    WalkTree(root, [&](TVirtualNode& node, int depth) {
        if (depth > 0 && node.ChildNodes.empty()) {
            stations.push_back(&node);
        }
    });
    for (std::int32_t i = 0; i < referenceCount; ++i) {
        std::int32_t station = 0;
        std::int32_t index = 0;
        if (!reader.ReadInt32(station) || !reader.ReadInt32(index)) {
            return TLoadStatus::lsTruncated;
        }
        // A reference to a missing station or table entry fails the whole load as lsBadCount,
        // though earlier references stay attached.
        if (station < 0 || static_cast<std::size_t>(station) >= stations.size() || index < 0 ||
            index >= count) {
            return TLoadStatus::lsBadCount;
        }
        // Each referencing station gets the same shared_ptr, so the repeats stored as one table
        // entry share one object again.
        stations[static_cast<std::size_t>(station)]->Details =
            table[static_cast<std::size_t>(index)];
    }
    return reader.AtEnd() ? TLoadStatus::lsComplete : TLoadStatus::lsTrailingBytes;
}

// Whole-text decimal integer as the XML "freq" attribute holds it; 0 when not a number.
std::int32_t ParseFrequency(std::string_view text) {
    // from_chars accepts a leading '-' but not '+', so a plus sign is stripped first: "+98500000"
    // gives 98500000.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, trailing characters and values beyond int32 all give 0: "98.5" stops at the dot
    // and "3000000000" is out of range.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return value;
}

} // namespace

// Moves each node's children into one worklist before the node is destroyed, so every unique_ptr
// that goes out of scope holds a childless node and destruction never recurses, however deep the
// tree.
TVirtualNode::~TVirtualNode() {
    if (ChildNodes.empty()) {
        return;
    }
    TNodeArray pending = std::move(ChildNodes);
    while (!pending.empty()) {
        std::unique_ptr<TVirtualNode> node = std::move(pending.back());
        pending.pop_back();
        if (node) {
            std::move(node->ChildNodes.begin(), node->ChildNodes.end(),
                      std::back_inserter(pending));
            node->ChildNodes.clear();
        }
    }
}

std::string_view LoadStatusText(TLoadStatus status) {
    switch (status) {
    case TLoadStatus::lsComplete:
        return "complete";
    case TLoadStatus::lsEmpty:
        return "empty";
    case TLoadStatus::lsTruncated:
        return "truncated";
    case TLoadStatus::lsBadCount:
        return "negative count";
    case TLoadStatus::lsTooDeep:
        return "nested too deeply";
    case TLoadStatus::lsTooLarge:
        return "too large";
    case TLoadStatus::lsTrailingBytes:
        return "unexpected bytes after the tree";
    }
    // Reached only for a value outside the listed enumerators, such as one produced by a cast.
    return "unknown";
}

// NewNode advances the counter from 0, so the root gets id 1.
TVirtualTree::TVirtualTree(std::string_view name) : FName(name) {
    FRoot = NewNode();
    FRoot->Caption = FName;
}

// Ids rise by one per call and repeat only after Clear or ImportFromXML resets the counter.
std::unique_ptr<TVirtualNode> TVirtualTree::NewNode() {
    auto node = std::make_unique<TVirtualNode>();
    node->id = ++FIdCounter;
    return node;
}

void TVirtualTree::Clear() {
    FIdCounter = 0;
    if (FRoot) {
        // Destroys every descendant through the node destructor; the root's own caption and
        // station fields stay.
        FRoot->ChildNodes.clear();
        // Renumbered so that the nodes added next cannot share the root's id.
        FRoot->id = ++FIdCounter;
    }
}

// Same order as WalkTree with the root tested first, so if ids repeat, the first node in
// parent-before-children order wins. Childless nodes are tested without being pushed.
PVirtualNode TVirtualTree::Find(std::int32_t id) const {
    if (!FRoot) {
        return nullptr;
    }
    if (FRoot->id == id) {
        return FRoot.get();
    }
    struct TFrame {
        TVirtualNode* Node;
        std::size_t Next;
    };
    std::vector<TFrame> stack{{FRoot.get(), 0}};
    while (!stack.empty()) {
        TFrame& top = stack.back();
        if (top.Next == top.Node->ChildNodes.size()) {
            stack.pop_back();
            continue;
        }
        TVirtualNode* child = top.Node->ChildNodes[top.Next++].get();
        if (child->id == id) {
            return child;
        }
        if (!child->ChildNodes.empty()) {
            stack.push_back({child, 0});
        }
    }
    return nullptr;
}

// The root made by the constructor is discarded, and the counter is copied after construction, so
// the copy's counter matches the original's whatever the constructor did to it.
std::unique_ptr<IVirtualTree> TVirtualTree::Clone() const {
    auto copy = std::make_unique<TVirtualTree>(FName);
    copy->FIdCounter = FIdCounter;
    copy->FRoot.reset();
    if (!FRoot) {
        return copy;
    }
    // The copy of the node last visited at each depth: its children follow it.
    std::vector<TVirtualNode*> path;
    WalkTree(*FRoot, [&](const TVirtualNode& node, int depth) {
        auto twin = std::make_unique<TVirtualNode>();
        twin->id = node.id;
        twin->Frequency = node.Frequency;
        twin->Caption = node.Caption;
        twin->Url = node.Url;
        twin->ThumbNail = node.ThumbNail;
        twin->Description = node.Description;
        // Details are shared between original and copy rather than duplicated.
        twin->Details = node.Details;
        // WalkTree visits parents first, so the entry at depth-1 is the latest node one level up,
        // which is this node's parent. Trimming to depth drops entries of a finished branch: after
        // root r, a and a's child c, sibling b at depth 1 trims the path to [r] and gets r as
        // parent.
        path.resize(static_cast<std::size_t>(depth));
        TVirtualNode* placed = twin.get();
        if (depth == 0) {
            copy->FRoot = std::move(twin);
        } else {
            TVirtualNode* parent = path.back();
            // Parents are set in the copy even where the source node had none, as after a stream
            // load.
            twin->Parent = parent;
            parent->ChildNodes.push_back(std::move(twin));
        }
        path.push_back(placed);
    });
    return copy;
}

PVirtualNode TVirtualTree::Add(PVirtualNode node) {
    if (node == nullptr) {
        return nullptr;
    }
    auto child = NewNode();
    // The id comes from the tree's shared counter.
    child->Parent = node;
    node->ChildNodes.push_back(std::move(child));
    return node->ChildNodes.back().get();
}

void TVirtualTree::Delete(PVirtualNode& node) {
    const PVirtualNode target = node;
    // Cleared before any check, so the caller's pointer is null even when nothing is deleted.
    node = nullptr;
    if (target == nullptr || !FRoot) {
        return;
    }
    if (target == FRoot.get()) {
        // Frees the whole tree; Root() returns nullptr until a load or import creates a new root.
        FRoot.reset();
        return;
    }
    // Nodes read from a stream carry no parent: find the one that holds the target.
    PVirtualNode parent = target->Parent;
    if (parent == nullptr) {
        // Full walk with no early exit; the first holder found is kept. A node outside this tree
        // has no holder, and nothing is deleted.
        WalkTree(*FRoot, [&](TVirtualNode& candidate, int) {
            if (parent == nullptr &&
                std::any_of(candidate.ChildNodes.begin(), candidate.ChildNodes.end(),
                            [&](const auto& child) { return child.get() == target; })) {
                parent = &candidate;
            }
        });
    }
    if (parent == nullptr) {
        return;
    }
    auto& children = parent->ChildNodes;
    const auto it = std::find_if(children.begin(), children.end(),
                                 [&](const auto& child) { return child.get() == target; });
    if (it != children.end()) {
        // Erasing the unique_ptr frees the node and its subtree; any pointer into that subtree now
        // dangles.
        children.erase(it);
    }
}

void TVirtualTree::ImportFromXML(const std::filesystem::path& filename) {
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_file(filename.c_str());
    if (!result) {
        throw EXmlImportError(filename.string() + ": " + result.description() + " at byte " +
                              std::to_string(result.offset));
    }
    const pugi::xml_node top = document.document_element();
    if (!top) {
        throw EXmlImportError(filename.string() + ": no document element");
    }

    // Built apart and swapped in at the end, so a failure leaves the tree as it was.
    std::int32_t savedCounter = FIdCounter;
    FIdCounter = 1; // the root keeps id 1 after the clear below
    // holder collects the top-level nodes while they are built; it is never the tree's root, so
    // its id stays 0.
    auto holder = std::make_unique<TVirtualNode>();
    struct TFrame {
        pugi::xml_node Element;
        TVirtualNode* Node;
        int Depth;
    };
    std::vector<TFrame> stack{{top, holder.get(), 0}};
    try {
        while (!stack.empty()) {
            // Copied before pop_back, because the push_back calls below may reallocate the stack.
            const TFrame frame = stack.back();
            stack.pop_back();
            // Children are pushed in reverse so that they are created in document order.
            std::vector<pugi::xml_node> elements;
            for (pugi::xml_node e = frame.Element.first_child(); e; e = e.next_sibling()) {
                if (e.type() == pugi::node_element) {
                    elements.push_back(e);
                }
            }
            // The document element is depth 0 and its children depth 1. An element at depth 64
            // with child elements would put them at 65, so the whole import fails; childless
            // elements at that depth pass.
            if (!elements.empty() && frame.Depth + 1 > kMaxTreeDepth) {
                throw EXmlImportError(filename.string() + ": elements nested deeper than " +
                                      std::to_string(kMaxTreeDepth) + " levels");
            }
            for (const pugi::xml_node& element : elements) {
                auto node = NewNode();
                node->Parent = frame.Node;
                node->Caption = element.attribute("name").as_string();
                // Only item elements carry station fields; any other element name gives a node
                // with just a caption.
                if (std::string_view(element.name()) == "item") {
                    node->Url = element.attribute("url").as_string();
                    if (node->Url.empty()) {
                        // An empty or missing url attribute falls back to sid.
                        node->Url = element.attribute("sid").as_string();
                    }
                    node->Frequency = ParseFrequency(element.attribute("freq").as_string());
                    node->Description = element.attribute("description").as_string();
                    node->ThumbNail = element.attribute("thumbnailurl").as_string();
                }
                frame.Node->ChildNodes.push_back(std::move(node));
            }
            for (std::size_t i = elements.size(); i-- > 0;) {
                // Items are never descended into, so elements inside an item are ignored, and an
                // element without child nodes has nothing to visit. ChildNodes[i] matches
                // elements[i] because this frame's node had no children before the loop above
                // added them in the same order.
                if (std::string_view(elements[i].name()) == "item" || !elements[i].first_child()) {
                    continue;
                }
                stack.push_back({elements[i], frame.Node->ChildNodes[i].get(), frame.Depth + 1});
            }
        }
    } catch (...) {
        // Restored so that a failed import leaves the counter as it was; holder and its nodes are
        // freed when it goes out of scope.
        FIdCounter = savedCounter;
        throw;
    }
    if (!FRoot) {
        // A tree whose root was deleted, or that an empty load left without one, gets a new root
        // captioned with the tree's name.
        FRoot = std::make_unique<TVirtualNode>();
        FRoot->Caption = FName;
    }
    // Forced to 1 to match the counter reset above, whatever id the old root had.
    FRoot->id = 1;
    // The root's old children are destroyed here. The top-level nodes still point at holder, so
    // the loop below repoints them to the real root.
    FRoot->ChildNodes = std::move(holder->ChildNodes);
    for (const auto& child : FRoot->ChildNodes) {
        child->Parent = FRoot.get();
    }
}

TLoadStatus TVirtualTree::LoadFromStream(std::span<const std::uint8_t> data,
                                         TStreamLoadOptions options) {
    // The old tree is gone before any byte is read, so every outcome, lsEmpty included, replaces
    // it.
    FRoot.reset();
    TByteReader reader(data);
    if (reader.AtEnd()) {
        return TLoadStatus::lsEmpty;
    }

    TLoadStatus status = TLoadStatus::lsComplete;
    // Reads caption and count of a new node, or its station fields when it has no children.
    // Returns the number of children still to read; -1 when reading must stop.
    auto readRecord = [&](TVirtualNode& node) -> std::int32_t {
        if (!reader.ReadText(node.Caption, status, kMaxCaptionBytes, false)) {
            return -1;
        }
        std::int32_t count = 0;
        if (!reader.ReadInt32(count)) {
            status = TLoadStatus::lsTruncated;
            return -1;
        }
        if (count < 0) {
            status = TLoadStatus::lsBadCount;
            return -1;
        }
        if (count == 0) {
            std::int32_t frequency = 0;
            if (!reader.ReadInt32(frequency)) {
                status = TLoadStatus::lsTruncated;
                return -1;
            }
            node.Frequency = frequency;
            // An oversized address or picture reference comes back empty, so with
            // DropEmptyStations a station whose address was too long is dropped as well.
            if (!reader.ReadText(node.Url, status, kMaxReferenceBytes, true) ||
                !reader.ReadText(node.ThumbNail, status, kMaxReferenceBytes, true) ||
                !reader.ReadText(node.Description, status, kMaxDescriptionBytes, false)) {
                return -1;
            }
            return 0;
        }
        // Every child takes at least kMinRecordBytes, so a hostile count cannot reserve more
        // than the rest of the data justifies. Children that may be dropped reserve nothing.
        if (!options.DropEmptyStations) {
            node.ChildNodes.reserve(std::min<std::size_t>(static_cast<std::size_t>(count),
                                                          reader.Remaining() / kMinRecordBytes));
        }
        return count;
    };

    struct TFrame {
        TVirtualNode* Node;
        std::int32_t Remaining;
    };
    FRoot = NewNode();
    std::vector<TFrame> stack;
    // A root whose count is 0 is read as a station record, and the loop never runs.
    const std::int32_t rootCount = readRecord(*FRoot);
    if (rootCount > 0) {
        stack.push_back({FRoot.get(), rootCount});
    }
    bool stopped = rootCount < 0;
    while (!stopped && !stack.empty()) {
        TFrame& top = stack.back();
        if (top.Remaining == 0) {
            // All of this frame's children have been read. The root's frame is never dropped, so a
            // root emptied by dropping stays as a childless node.
            const bool empty = top.Node->ChildNodes.empty();
            stack.pop_back();
            if (empty && options.DropEmptyStations && !stack.empty()) {
                // A folder whose stations were all dropped: it is its parent's last child.
                stack.back().Node->ChildNodes.pop_back();
            }
            continue;
        }
        // More children were promised, but no bytes remain.
        if (reader.AtEnd()) {
            status = TLoadStatus::lsTruncated;
            break;
        }
        // stack.size() is the depth the next child would get: the root's frame alone makes it 1.
        // At 65, reading stops and the partial tree is kept.
        if (static_cast<int>(stack.size()) > kMaxTreeDepth) {
            status = TLoadStatus::lsTooDeep;
            break;
        }
        --top.Remaining;
        TVirtualNode* parent = top.Node;
        // The child is attached before its record is read, so a record cut short stays in the
        // partial tree with whatever fields were read.
        parent->ChildNodes.push_back(NewNode());
        TVirtualNode& child = *parent->ChildNodes.back();
        const std::int32_t count = readRecord(child);
        if (count < 0) {
            stopped = true;
        } else if (count > 0) {
            stack.push_back({&child, count});
        } else if (options.DropEmptyStations && child.Url.empty()) {
            parent->ChildNodes.pop_back();
        }
    }
    // The details block is read only after a complete tree, so a partial tree never gets details.
    if (status == TLoadStatus::lsComplete && reader.StartsWith(kStationDetailsMagic)) {
        status = ReadDetails(reader, *FRoot);
    }
    if (status == TLoadStatus::lsComplete && !reader.AtEnd()) {
        status = TLoadStatus::lsTrailingBytes;
    }
    return status;
}

TLoadStatus TVirtualTree::LoadFromStream(std::istream& stream) {
    // clear resets failure flags left by earlier reads, which would otherwise make the seeks fail.
    stream.clear();
    stream.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes;
    if (stream) {
        stream.seekg(0, std::ios::end);
        const std::streamoff size = stream.tellg();
        stream.seekg(0, std::ios::beg);
        if (size > 0 && stream) {
            bytes.resize(static_cast<std::size_t>(size));
            stream.read(reinterpret_cast<char*>(bytes.data()), size);
            // A short read keeps only what arrived.
            bytes.resize(static_cast<std::size_t>(stream.gcount()));
        }
    }
    if (bytes.empty()) {
        // Not seekable: read what it gives.
        stream.clear();
        // Reads from wherever the stream stands to its end. A seekable empty stream reads nothing
        // again, and the load returns lsEmpty.
        bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    return LoadFromStream(std::span<const std::uint8_t>(bytes));
}

void TVirtualTree::SaveToStream(std::ostream& stream) const {
    // Without a root, nothing is written, not even an empty record.
    if (!FRoot) {
        return;
    }
    const std::vector<std::uint8_t> bytes = SaveToBytes();
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> TVirtualTree::SaveToBytes() const {
    if (!FRoot) {
        return {};
    }
    TStreamWriter writer;
    // 64 KiB reserved up front, so small and medium trees avoid repeated growth while being
    // written.
    writer.Reserve(1 << 16);
    WriteTree(*FRoot, writer);
    return std::move(writer.Bytes());
}
