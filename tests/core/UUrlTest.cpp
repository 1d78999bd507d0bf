#include "core/UUrl.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

struct TSplitCase {
    const char* Name;
    std::string_view Url;
    std::string BasePath;
    // Protocol, User, Path, Port, Host, Password
    std::array<std::string, 6> Expected;
};

TEST(Url, SplitUrlCases) {
    const TSplitCase cases[] = {
        {"all seven parts",
         "http://user:pass@host.example:8000/dir/s.pls?x=1&y=2",
         "",
         {"http", "user", "/dir/s.pls?x=1&y=2", "8000", "host.example", "pass"}},
        {"bare host and port",
         "host.example:8000/live",
         "",
         {"", "", "/live", "8000", "host.example", ""}},
        {"parent of the base", "../b.pls", "/a/c/d.pls", {"", "", "/a/b.pls", "", "", ""}},
        {"two parents", "../../b.pls", "/a/c/d/e.pls", {"", "", "/a/b.pls", "", "", ""}},
        {"parents beyond the root", "../../../b", "/a/e", {"", "", "/b", "", "", ""}},
        {"same folder", "./b.pls", "/a/c/d.pls", {"", "", "/a/c/b.pls", "", "", ""}},
        {"same folder, base without slash", "./b", "file", {"", "", "/b", "", "", ""}},
        {"empty", "", "/kept", {"", "", "", "", "", ""}},
        {"scheme in any case", "HTTPS://Host/P", "", {"https", "", "/P", "", "Host", ""}},
        {"query without path", "http://host?x=1", "", {"http", "", "?x=1", "", "host", ""}},
        {"no path", "http://host:81", "", {"http", "", "", "81", "host", ""}},
        {"user without password", "rtsp://me@host/a", "", {"rtsp", "me", "/a", "", "host", ""}},
        {"colon only in credentials", "http://u:p@host/", "", {"http", "u", "/", "", "host", "p"}},
        {"absolute path", "/path/x.m3u", "", {"http", "", "/path/x.m3u", "", "", ""}},
        {"scheme-relative", "//host:90/p", "", {"http", "", "/p", "90", "host", ""}},
        {"http colon path", "http:/abc/d", "", {"http", "", "/abc/d", "", "", ""}},
        {"mailto",
         "MAILTO:someone@example.org",
         "",
         {"mailto", "someone", "", "", "example.org", ""}},
        {"bad scheme character", "ht tp://host/x", "", {"", "", "//host/x", "", "ht tp", ""}},
        {"IPv6 literal with port",
         "http://[::1]:8000/s",
         "",
         {"http", "", "/s", "8000", "[::1]", ""}},
        {"IPv6 literal", "http://[::1]/s", "", {"http", "", "/s", "", "[::1]", ""}},
    };
    for (const TSplitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string protocol = "x", user = "x", port = "x", host = "x", password = "x";
        std::string path = c.BasePath;
        SplitUrl(c.Url, protocol, user, path, port, host, password);
        EXPECT_EQ((std::array<std::string, 6>{protocol, user, path, port, host, password}),
                  c.Expected);
    }
}

TEST(Url, SmallHelpers) {
    EXPECT_TRUE(HasScheme("icy://x"));
    EXPECT_FALSE(HasScheme("http:/x"));
    EXPECT_EQ(LastPos("/", "a/b/c"), 4);
    EXPECT_EQ(LastPos("x", "abc"), 0);
    EXPECT_EQ(UrlExtension("http://h/list.pls?x=1"), ".pls?x=1");
    EXPECT_EQ(UrlExtension("http://h.example:8000"), "");
    EXPECT_EQ(UrlExtension("c:\\a.b\\c"), "");
    EXPECT_EQ(UrlEncode("AC/DC & Back in Black?=ü~"),
              "AC%2FDC%20%26%20Back%20in%20Black%3F%3D%C3%BC~");
}

TEST(Url, ResolveUrlReference) {
    const std::string base = "http://h.example:80/a/b/list.m3u?x=1#frag";
    EXPECT_EQ(ResolveUrlReference(base, "s.mp3"), "http://h.example:80/a/b/s.mp3");
    EXPECT_EQ(ResolveUrlReference(base, "../../../s"), "http://h.example:80/s");
    EXPECT_EQ(ResolveUrlReference(base, "./c/../s?q=../x"), "http://h.example:80/a/b/s?q=../x");
    EXPECT_EQ(ResolveUrlReference(base, "/s"), "http://h.example:80/s");
    EXPECT_EQ(ResolveUrlReference(base, "//o.example/s"), "http://o.example/s");
    EXPECT_EQ(ResolveUrlReference(base, "?y=2"), "http://h.example:80/a/b/list.m3u?y=2");
    EXPECT_EQ(ResolveUrlReference(base, "https://o/s"), "https://o/s");
    EXPECT_EQ(ResolveUrlReference("http://h.example", "s"), "http://h.example/s");
    EXPECT_EQ(ResolveUrlReference("http://h.example?q", ".."), "http://h.example/");
    EXPECT_EQ(ResolveUrlReference("relative/base", "s"), "");
    EXPECT_EQ(ResolveUrlReference(base, ""), "");
}

} // namespace

TEST(Url, FileUrlPath) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"file:///home/u/a%20b.pls", "/home/u/a b.pls"},
        {"FILE://localhost/x.m3u", "/x.m3u"},
        {"file:/y.m3u?x#f", "/y.m3u"},
        {"file://server/share/x.m3u", ""}, // another machine's file
        {"file://relative", ""},
        {"file:///a%2Fb", ""}, // an encoded separator or NUL would change the path
        {"file:///a%00b", ""},
        {"file:///a%4", ""},
        {"http://host/x", ""},
    };
    for (const auto& [url, path] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(FileUrlPath(url), path);
    }
}
