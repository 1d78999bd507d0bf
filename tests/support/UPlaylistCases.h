#pragma once

#include <string>
#include <vector>

#include "core/UPlaylist.h"

// Playlist texts and the entries every reader must find in them: the core reader's own test,
// the player's readers and the recorder's resolver all run this table.
struct TPlaylistCase {
    const char* Name;
    std::string Text;
    std::string BaseUrl; // address the text was downloaded from; empty for none
    std::vector<TPlaylistEntry> Expected;
};

inline std::vector<TPlaylistCase> PlaylistCases() {
    return {
        {"ExtendedM3uWithTitles",
         "#EXTM3U\n#EXTINF:-1,Station One\nhttp://a.example/live\n"
         "#EXTINF:-1 tvg-name=\"Two, the station\" group-title=\"News, Talk\",Two\n"
         "https://b.example/two\n",
         "",
         {{"http://a.example/live", "Station One"}, {"https://b.example/two", "Two"}}},
        {"HttpsOnlyEntries",
         "#EXTM3U\nhttps://a.example/1\nHTTPS://B.example/2\n",
         "",
         {{"https://a.example/1", ""}, {"HTTPS://B.example/2", ""}}},
        {"QuotedCommaInAgentAttribute",
         "#EXTM3U\n#EXTINF:-1 user-agent=\"Mozilla/5.0 (KHTML, like Gecko)\",Real Name\n"
         "http://a.example/s\n",
         "",
         {{"http://a.example/s", "Real Name"}}},
        {"GuideLogoAndOptionLinesGiveNoEntries",
         "#EXTM3U x-tvg-url=\"http://guide.example/epg.xml\" url-tvg=\"https://g.example/\"\n"
         "#EXTINF:-1 tvg-logo=\"http://logo.example/l.png\",Radio\n"
         "#EXTVLCOPT:http-referrer=http://ref.example/\n"
         "#EXTVLCOPT:http-user-agent=Mozilla/5.0\n"
         "https://stream.example/radio\n",
         "",
         {{"https://stream.example/radio", "Radio"}}},
        {"BomAndCrLf",
         "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,First\r\nhttp://a.example/1\r\n\r\nhttp://a.example/"
         "2\r\n",
         "",
         {{"http://a.example/1", "First"}, {"http://a.example/2", ""}}},
        {"LoneCrAndBlanks",
         "  http://a.example/1  \r\thttp://a.example/2\t\rmms://a.example/3",
         "",
         {{"http://a.example/1", ""}, {"http://a.example/2", ""}, {"mms://a.example/3", ""}}},
        {"StreamSchemesKeptOthersDropped",
         "ftp://a.example/x\nfile:///tmp/a.mp3\n/abs/path.mp3\nC:\\music\\a.mp3\n"
         "see http://a.example/ here\nmmsh://ok.example/s\nrtsp://ok.example/r\n",
         "",
         {{"mmsh://ok.example/s", ""}, {"rtsp://ok.example/r", ""}}},
        {"RelativeEntriesWithoutBaseDropped",
         "#EXTM3U\nstream.mp3\n../live.aac\n//cdn.example/x\nhttp://a.example/kept\n",
         "",
         {{"http://a.example/kept", ""}}},
        {"RelativeEntriesResolvedAgainstBase",
         "#EXTM3U\n#EXTINF:-1,Near\nstream.mp3\n../up/live.aac\n/root.ogg\n//cdn.example/x\n"
         "./here?id=1\nC:\\music\\a.mp3\n",
         "https://host.example:8443/dir/sub/list.m3u?token=abc",
         {{"https://host.example:8443/dir/sub/stream.mp3", "Near"},
          {"https://host.example:8443/dir/up/live.aac", ""},
          {"https://host.example:8443/root.ogg", ""},
          {"https://cdn.example/x", ""},
          {"https://host.example:8443/dir/sub/here?id=1", ""}}},
        {"PlsInFileOrderWithGapsAndNoCount",
         "[playlist]\nFile3=http://a.example/3\nTitle3=Three\nfile1 = http://a.example/1\n"
         "Title1=One\nFile7=https://a.example/7\nTitle9=No address\nVersion=2\n",
         "",
         {{"http://a.example/1", "One"},
          {"http://a.example/3", "Three"},
          {"https://a.example/7", ""}}},
        {"PlsWrongCountAndEmptyFile",
         "\xEF\xBB\xBF[Playlist]\r\nNumberOfEntries=1\r\nFile1=\r\nFile2=http://a.example/2\r\n"
         "File2=http://a.example/second-line-ignored\r\n",
         "",
         {{"http://a.example/2", ""}}},
        {"PlsRelativeEntryWithBase",
         "[playlist]\nFile1=live.mp3\n",
         "http://host.example/radio/listen.pls",
         {{"http://host.example/radio/live.mp3", ""}}},
        {"AsxRefsButNoBannerOrMoreInfo",
         "<ASX version=\"3.0\">\n<Title>The list</Title>\n"
         "<Banner HREF=\"http://a.example/banner.gif\"/>\n<Entry>\n<Title>Wm Radio</Title>\n"
         "<MoreInfo href=\"http://a.example/info\"/>\n"
         "<Ref HREF = \"http://a.example/wm?a=1&amp;b=2\"/>\n<ref href='mms://b.example/x'>\n"
         "</Entry><ENTRYREF href=\"https://c.example/more.asx\"/>\n</ASX>",
         "",
         {{"http://a.example/wm?a=1&b=2", "Wm Radio"},
          {"mms://b.example/x", "Wm Radio"},
          {"https://c.example/more.asx", ""}}},
        {"AsxUnclosedQuote", "<asx><entry><ref href=\"http://a.example/", "", {}},
        {"Xspf",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><title>List</title>"
         "<trackList><track><title>Jazz &amp; Blues</title>"
         "<location>http://a.example/jazz</location><location>http://a.example/alt</location>"
         "</track><track><location> https://b.example/b </location></track>"
         "<track><title>Nowhere</title></track></trackList></playlist>",
         "",
         {{"http://a.example/jazz", "Jazz & Blues"}, {"https://b.example/b", ""}}},
        {"HlsGivesNoEntries",
         "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://a.example/seg1.aac\n",
         "",
         {}},
        {"Empty", "", "", {}},
        {"Binary", std::string("\xFF\xFB\x90\x00\x01garbage\0http://x", 21), "", {}},
        {"OversizedLineSkipped",
         "#EXTM3U\n#EXTINF:-1,Long\nhttp://a.example/" + std::string(kMaxPlaylistLine, 'x') +
             "\nhttp://a.example/short\n",
         "",
         {{"http://a.example/short", ""}}},
    };
}
