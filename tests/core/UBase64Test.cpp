#include "core/UBase64.h"

#include <gtest/gtest.h>
#include <string>

TEST(Base64, DecodesWithAndWithoutPaddingAndRefusesGarbage) {
    struct TCase {
        const char* Text;
        std::optional<std::string> Bytes;
    };
    const TCase cases[] = {
        {"", std::string()},
        {"TWFu", std::string("Man")},
        {"TWE=", std::string("Ma")},
        {"TWE", std::string("Ma")},
        {"TQ==", std::string("M")},
        {"TW\r\nFu", std::string("Man")},
        {"AAEC/w==", std::string("\x00\x01\x02\xFF", 4)},
        {"T", std::nullopt},     // a length no Base64 text has
        {"TW=u", std::nullopt},  // data after the padding
        {"TW!u", std::nullopt},  // not of the alphabet
        {"TQ===", std::nullopt}, // too much padding
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto decoded = Base64Decode(c.Text);
        ASSERT_EQ(decoded.has_value(), c.Bytes.has_value());
        if (decoded) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.Bytes);
        }
    }
}
