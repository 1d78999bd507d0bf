/*
 * Builds station-tree stream bytes by hand and prints loaded trees as text. Tests can then feed
 * exact input, including damaged input, to the loader and compare the result as one string.
 * TStreamBytes chains appends onto one byte vector, and the record helpers are built from Int and
 * Text. DescribeTree walks a tree depth first and writes one line per node.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "directory/UVirtualTree.h"

// Byte builders for station-tree streams, so a test shows exactly the bytes that matter.
class TStreamBytes {
public:
    TStreamBytes& Int(std::int32_t value) {
        // The cast to unsigned keeps negative values' bit pattern and makes the right shifts well
        // defined.
        const auto raw = static_cast<std::uint32_t>(value);
        // Little-endian, lowest byte first: 258 gives the bytes 02 01 00 00.
        for (int shift = 0; shift < 32; shift += 8) {
            FBytes.push_back(static_cast<std::uint8_t>((raw >> shift) & 0xFF));
        }
        return *this;
    }
    TStreamBytes& Text(std::string_view text) {
        // The length prefix counts bytes, not characters. Each byte is then XORed with
        // kStreamTextMask.
        Int(static_cast<std::int32_t>(text.size()));
        for (const char c : text) {
            FBytes.push_back(
                static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ kStreamTextMask));
        }
        return *this;
    }
    // A complete station record.
    TStreamBytes& Station(std::string_view caption, std::string_view url = "",
                          std::int32_t frequency = 0) {
        // Writes the fields in this order: caption, a zero int, frequency, url, then two empty
        // texts.
        return Text(caption).Int(0).Int(frequency).Text(url).Text("").Text("");
    }
    TStreamBytes& Folder(std::string_view caption, std::int32_t children) {
        // Writes only the header. The caller must append that many child records after it, or the
        // stream ends early.
        return Text(caption).Int(children);
    }
    TStreamBytes& Raw(std::vector<std::uint8_t> bytes) {
        FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const { return FBytes; }

private:
    std::vector<std::uint8_t> FBytes;
};

// Captions, station fields and shape, in depth-first order; ids and parents left out.
inline std::string DescribeTree(const TVirtualNode& root) {
    std::string text;
    WalkTree(root, [&](const TVirtualNode& node, int depth) {
        // Two spaces of indent per level; station lines add their fields separated by " | ".
        text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + node.Caption;
        if (!node.IsFolder()) {
            text += " | " + std::to_string(node.Frequency) + " | " + node.Url + " | " +
                    node.ThumbNail + " | " + node.Description;
        }
        text += "\n";
    });
    return text;
}
