/*
 * Turns directory station records into a browsable station tree. Add cleans and sorts out each
 * record as it arrives: it rejects dead stations, bad addresses and junk names, then finds the
 * country, city, state, genres, decades, languages and FM frequency. Make then drops duplicate
 * addresses, sorts by name and lays out the Countries, Genres, Decades and Languages folders in a
 * TTreeMaker skeleton, where each station is an entry index. Build turns that skeleton into an
 * in-memory TVirtualTree, and BuildBytes writes it in the stream format with its details block.
 * Make takes the collected entries, so each run of Add calls feeds one Build or BuildBytes; Stats
 * keeps counting across runs. BuildDatabaseFromReply links reading a reply file to writing the
 * database file.
 */
#include "directory/UDirectoryTree.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/UAtomicFile.h"
#include "core/UStrings.h"
#include "core/UText.h"
#include "directory/UDirectoryPlaces.h"
#include "directory/UStationDatabase.h"
#include "directory/UStreamWriter.h"

namespace {

// ---- UTF-8 --------------------------------------------------------------------------------

// The code point at text[i] and its length; a broken sequence reads as one byte U+FFFD.
char32_t DecodeAt(std::string_view text, std::size_t i, std::size_t& length) {
    // A byte below 0x80 is a complete ASCII character.
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    // The lead byte's high bits give the sequence length (2, 3 or 4), and its free low bits start
    // the code point.
    std::size_t n = 0;
    char32_t c = 0;
    if ((lead & 0xE0) == 0xC0) {
        n = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4;
        c = lead & 0x07;
    }
    // A stray continuation byte, a lead byte of 0xF8 or more, or a sequence that runs past the end
    // of text is consumed as one byte, so callers always move forward.
    if (n == 0 || i + n > text.size()) {
        length = 1;
        return 0xFFFD;
    }
    // Each following byte must have the form 10xxxxxx and adds its low six bits. For example, C3
    // BC gives (0x03 << 6) | 0x3C = U+00FC.
    for (std::size_t k = 1; k < n; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    length = n;
    return c;
}

// Counts letters for CleanStationName's rule that a name needs at least two. Below 0x80 only ASCII
// letters count, and the multiplication and division signs are excluded from the Latin-1 range.
[[nodiscard]] bool IsLetter(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    // Everything past Latin-1's signs counts: accented Latin, Greek, Cyrillic, CJK, ...
    return (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x2000) || (c >= 0x3040 && c < 0xFFF0) ||
           c >= 0x10000;
}

// The Arabic script blocks. Add uses them to keep Afghan stations whose names are written in that
// script.
[[nodiscard]] bool IsArabic(char32_t c) {
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) ||
           (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Base letter of an accented Latin letter (U+00C0..U+017F), lower case; 0 when there is none.
char BaseLatin(char32_t c) {
    // Indexed by c - 0xC0. A '\0' slot makes BaseLatin return 0, so FoldText copies that character
    // unchanged.
    static constexpr std::string_view kLatin1 = // U+00C0..U+00FF
        "aaaaaaaceeeeiiii"
        "dnooooo\0ouuuuyts"
        "aaaaaaaceeeeiiii"
        "dnooooo\0ouuuuyty";
    static constexpr std::string_view kExtendedA = // U+0100..U+017F
        "aaaaaaccccccccdd"
        "ddeeeeeeeeeegggg"
        "gggghhhhiiiiiiii"
        "iijjjjkkklllllll"
        "lllnnnnnnnnnoooo"
        "oooorrrrrrssssss"
        "ssttttttuuuuuuuu"
        "uuuuwwyyyzzzzzzs";
    // Only the two tables' ranges have a base letter; every other code point returns 0.
    if (c >= 0xC0 && c <= 0xFF) {
        return kLatin1[c - 0xC0];
    }
    if (c >= 0x100 && c <= 0x17F) {
        return kExtendedA[c - 0x100];
    }
    return 0;
}

// Lower case without accents, for sorting and matching: "München" → "munchen".
std::string FoldText(std::string_view text) {
    // Case is folded first. Then only letters in U+00C0..U+017F become one ASCII byte. Every other
    // sequence, including broken bytes read one at a time, is copied as it stands.
    const std::string lower = FoldCase(text);
    std::string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size();) {
        std::size_t length = 1;
        const char32_t c = DecodeAt(lower, i, length);
        // Below 0xC0 there is nothing to strip, so the table is not consulted.
        const char base = c >= 0xC0 ? BaseLatin(c) : 0;
        if (base != 0) {
            out += base;
        } else {
            out.append(lower, i, length);
        }
        i += length;
    }
    return out;
}

// Words of folded text: runs of ASCII letters and digits and of any non-ASCII bytes.
std::vector<std::string_view> Words(std::string_view folded) {
    // The views point into folded, so the caller's string must outlive the returned words.
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    // The loop goes one step past the end so a word that reaches the last byte is still closed.
    for (std::size_t i = 0; i <= folded.size(); ++i) {
        // Upper-case ASCII and punctuation separate words, so the input must already be folded.
        // Every byte of 0x80 or more joins a word, so "münchen" without folding stays one word.
        const bool inWord = i < folded.size() && ((folded[i] >= 'a' && folded[i] <= 'z') ||
                                                  (folded[i] >= '0' && folded[i] <= '9') ||
                                                  static_cast<unsigned char>(folded[i]) >= 0x80);
        if (inWord && start == std::string_view::npos) {
            start = i;
        } else if (!inWord && start != std::string_view::npos) {
            words.push_back(folded.substr(start, i - start));
            start = std::string_view::npos;
        }
    }
    return words;
}

// ---- names and addresses ------------------------------------------------------------------------

void DecodeEntities(std::string& text) {
    // Text without '&' is left untouched and not copied.
    if (text.find('&') == std::string::npos) {
        return;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        // An entity must close with ';' within ten bytes of its '&'. Otherwise the '&' is kept
        // literally and scanning goes on at the next byte.
        const std::size_t end = text.find(';', i);
        if (end == std::string::npos || end - i > 10) {
            out += '&';
            continue;
        }
        const std::string_view entity(text.data() + i + 1, end - i - 1);
        static const std::pair<std::string_view, char32_t> kNamed[] = {
            {"amp", '&'}, {"quot", '"'}, {"apos", '\''}, {"lt", '<'}, {"gt", '>'}, {"nbsp", ' '}};
        char32_t code = 0;
        // The named entities are compared exactly, so case matters: "&AMP;" stays as written.
        for (const auto& [name, value] : kNamed) {
            if (entity == name) {
                code = value;
            }
        }
        // A numeric form must be all digits after "#" or "#x": "&#233;" and "&#xE9;" both give
        // U+00E9. Zero, surrogates, values beyond U+10FFFF and "&#x;" are refused and stay
        // literal.
        if (code == 0 && entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            std::uint32_t value = 0;
            const auto [ptr, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
            if (ec == std::errc() && ptr == digits.data() + digits.size() && value > 0 &&
                value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                code = value;
            }
        }
        // An unknown name keeps its '&' and the rest of the entity as plain text.
        if (code == 0) {
            out += '&';
            continue;
        }
        AppendUtf8(out, code);
        // Jumping to the ';' means decoded output is never scanned again, so "&amp;lt;" becomes
        // "&lt;" and not "<".
        i = end;
    }
    text = std::move(out);
}

// Expects folded words joined by single blanks, as CleanStationName passes them, so "Test-Stream!"
// arrives as "test stream".
[[nodiscard]] bool IsJunkName(std::string_view folded) {
    static const std::unordered_set<std::string_view> kJunk = {
        "test",      "teste",    "testing",  "test stream", "stream", "streams", "radio",
        "live",      "online",   "webradio", "web radio",   "mp3",    "aac",     "icecast",
        "shoutcast", "untitled", "unknown",  "null",        "none",   "n a",     "no name",
        "noname",    "default",  "my radio", "my station",  "asdf",   "qwerty",  "asdasd",
        "qwe",       "zxc",      "xxx",      "aaa",         "abc",    "123"};
    // An exact match with the list is junk; a list word inside a longer name is not.
    if (kJunk.contains(folded)) {
        return true;
    }
    // Keyboard mashing: four or more neighbouring keys of one row.
    static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    // Only blank-free names of four or more characters count. They must be a forward run of one
    // row: "sdfg" is junk, "gfds" and "qwas" are not.
    if (folded.size() >= 4 && folded.find(' ') == std::string_view::npos) {
        for (const std::string_view row : kRows) {
            if (row.find(folded) != std::string_view::npos) {
                return true;
            }
        }
    }
    return false;
}

// ---- genres, decades, languages ---------------------------------------------------------------

struct TGenreRule {
    // The caption names both the genre folder and the station's description text.
    std::string_view Caption;
    // Whole tag words; a trailing '*' matches any word starting so; a keyword with a blank is
    // looked for in the whole tag.
    std::vector<std::string_view> Keywords;
};

// A rule's index is its bit in TEntry::Genres, so the table must stay within 32 rules. Its order
// also fixes the order of genre folders and of genres in descriptions.
const std::vector<TGenreRule>& GenreRules() {
    static const std::vector<TGenreRule> kRules = {
        {"Alternative & Indie", {"alternative", "indie*", "grunge", "shoegaze", "britpop"}},
        {"Blues", {"blues"}},
        {"Chillout & Lounge",
         {"chill*", "lounge", "ambient", "downtempo", "relax*", "easy listening", "smooth",
          "chillhop", "lofi", "lo fi"}},
        {"Christian & Religious",
         {"christian", "gospel", "worship", "catholic*", "religio*", "church", "praise", "bible",
          "evangel*", "cristiana", "christlich*"}},
        {"Christmas", {"christmas", "xmas", "navidad", "weihnacht*", "noel"}},
        {"Classical",
         {"classical", "opera", "symphon*", "baroque", "orchestra*", "klassik", "clasica",
          "classica", "classique", "klasik"}},
        {"Country", {"country", "bluegrass", "americana"}},
        {"Dance & Club", {"dance", "club", "eurodance", "clubbing"}},
        {"Electronic",
         {"electronic*", "electro", "techno", "trance", "house", "edm", "dubstep", "dnb",
          "drum and bass", "drum n bass", "synthwave", "psytrance", "goa", "hardstyle", "breakbeat",
          "idm", "minimal"}},
        {"Folk", {"folk*", "folklore", "folclore"}},
        {"Hip Hop & Rap", {"hip hop", "hiphop", "rap", "trap", "urban"}},
        {"Islamic", {"quran", "islam*", "coran", "koran", "nasheed", "quran*"}},
        {"Jazz", {"jazz*"}},
        {"Kids", {"kids", "children*", "kinder*", "enfant*", "ninos"}},
        {"Latin",
         {"latin*", "salsa", "reggaeton", "bachata", "cumbia", "merengue", "tropical", "latina",
          "banda", "ranchera", "grupera", "norteno", "vallenato"}},
        {"Metal", {"metal", "heavy metal", "death metal", "black metal", "metalcore"}},
        {"News",
         {"news", "noticias", "nachrichten", "informacion", "information", "info", "actualites",
          "journalism", "notizie"}},
        {"Oldies & Retro", {"oldies", "oldie", "retro", "classic hits", "nostalgia", "evergreen*"}},
        {"Pop",
         {"pop", "top 40", "top40", "hits", "charts", "adult contemporary", "ac", "kpop", "k pop",
          "jpop"}},
        {"Public & Community",
         {"public", "community", "public radio", "npr", "college", "university", "campus",
          "student"}},
        {"Punk", {"punk*"}},
        {"Reggae", {"reggae", "ska", "dancehall", "dub", "roots"}},
        {"Rock", {"rock", "classic rock", "hard rock", "rock n roll", "rockabilly", "prog*"}},
        {"Scanner & Aviation",
         {"scanner", "police", "aviation", "atc", "air traffic", "fire", "ems", "public safety",
          "railroad"}},
        {"Schlager & Volksmusik", {"schlager", "volksmusik", "volkstumlich*", "blasmusik"}},
        {"Soul & R&B", {"soul", "r b", "rnb", "funk*", "motown", "rhythm and blues"}},
        {"Soundtracks & Games",
         {"soundtrack*", "film music", "movie*", "movies", "game", "games", "video game", "gaming",
          "anime", "vgm", "filmmusik"}},
        {"Sports",
         {"sport*", "football", "soccer", "baseball", "nfl", "nba", "nhl", "futbol", "cricket"}},
        {"Talk",
         {"talk", "talk radio", "comedy", "spoken word", "spoken", "discussion", "interview*"}},
        {"World",
         {"world", "world music", "ethnic", "afrobeat*", "bollywood", "celtic", "african", "afro",
          "arabic music", "traditional", "highlife"}},
    };
    return kRules;
}

// Bit per genre rule, set from the station's tags.
std::uint32_t GenresOf(const std::vector<std::string>& tags) {
    // Tags arrive folded from SplitList. A station may get several bits, one per rule that any tag
    // matches.
    std::uint32_t bits = 0;
    const auto& rules = GenreRules();
    for (const std::string& tag : tags) {
        // Splitting on separators makes "hip-hop", "Hip Hop" and "hip_hop" all read as the words
        // "hip" and "hop".
        const std::vector<std::string_view> words = Words(tag);
        // The tag with every separator as one blank, for keywords of several words.
        std::string spaced;
        for (const std::string_view word : words) {
            if (!spaced.empty()) {
                spaced += ' ';
            }
            spaced += word;
        }
        for (std::size_t r = 0; r < rules.size(); ++r) {
            for (const std::string_view keyword : rules[r].Keywords) {
                bool hit = false;
                // Padding with blanks on both sides makes keywords of several words match only
                // whole words. The words "hip" "hop" become " hip hop ", which holds " hip hop ".
                if (keyword.find(' ') != std::string_view::npos) {
                    const std::size_t at =
                        (" " + spaced + " ").find(" " + std::string(keyword) + " ");
                    hit = at != std::string::npos;
                } else if (keyword.back() == '*') {
                    const std::string_view stem = keyword.substr(0, keyword.size() - 1);
                    hit = std::any_of(words.begin(), words.end(),
                                      [&](std::string_view w) { return w.starts_with(stem); });
                } else {
                    hit = std::find(words.begin(), words.end(), keyword) != words.end();
                }
                if (hit) {
                    bits |= std::uint32_t{1} << r;
                    // One hit is enough for a rule, so the remaining keywords of that rule are
                    // skipped.
                    break;
                }
            }
        }
    }
    return bits;
}

// The position of each caption is the bit DecadesOf sets, so the order must match the index
// mapping there.
constexpr std::array<std::string_view, 8> kDecadeCaptions = {
    "1920s–1940s", "1950s", "1960s", "1970s", "1980s", "1990s", "2000s", "2010s"};

// Bit per decade folder: "80s", "80's", "1980s", "80er", "années 80"-style words are not read.
std::uint8_t DecadesOf(std::string_view folded) {
    std::uint8_t bits = 0;
    const std::vector<std::string_view> words = Words(folded);
    for (std::size_t w = 0; w < words.size(); ++w) {
        std::string_view word = words[w];
        // "80's" arrives as "80" and "s".
        std::string joined;
        // Only a two-digit word followed by a lone "s" is joined. The "s" word itself then fails
        // the digit check below.
        if (word.size() == 2 && w + 1 < words.size() && words[w + 1] == "s") {
            joined = std::string(word) + "s";
            word = joined;
        }
        std::string_view suffix;
        // Words must end in "er" or "s": "80s" and "80er" pass, while a bare "80" or "années 80"
        // is not read.
        if (word.ends_with("er")) {
            suffix = "er";
        } else if (word.ends_with("s")) {
            suffix = "s";
        } else {
            continue;
        }
        std::string_view digits = word.substr(0, word.size() - suffix.size());
        int century = 0;
        // Four digits must begin with 19 or 20. The century is kept and the last two digits go on
        // to the check.
        if (digits.size() == 4) {
            century = digits.starts_with("19") ? 19 : digits.starts_with("20") ? 20 : 0;
            if (century == 0) {
                continue;
            }
            digits.remove_prefix(2);
        }
        // What is left must be exactly two digits ending in 0, so "85s" and "800s" are ignored.
        if (digits.size() != 2 || digits[1] != '0' || digits[0] < '0' || digits[0] > '9') {
            continue;
        }
        const int tens = digits[0] - '0';
        int index = -1;
        // "00s", "10s", "2000s" and "2010s" map to indices 6 and 7. "1920s" to "1940s" and "20s"
        // to "40s" share index 0, and "50s" to "90s" map to 1..5. For example, "1980s" gives tens
        // 8, so index 4. "1900s", "1910s" and "2050s" get no bit.
        if (century == 20 || (century == 0 && tens <= 1)) {
            index = tens == 0 ? 6 : tens == 1 ? 7 : -1;
        } else if (tens >= 2 && tens <= 4) {
            index = 0;
        } else if (tens >= 5) {
            index = tens - 4;
        }
        if (index >= 0) {
            bits = static_cast<std::uint8_t>(bits | (1U << index));
        }
    }
    return bits;
}

// Known language names (folded) and the folder caption they go to.
const std::unordered_map<std::string_view, std::string_view>& LanguageNames() {
    // The map is built once on first use. The language guarantees that the static's initialisation
    // is not run twice by concurrent callers.
    static const std::unordered_map<std::string_view, std::string_view> kNames = [] {
        static constexpr std::string_view kCaptions[] = {
            "Albanian",  "Amharic",       "Arabic",    "Armenian",   "Azerbaijani", "Belarusian",
            "Bengali",   "Bosnian",       "Bulgarian", "Burmese",    "Chinese",     "Croatian",
            "Czech",     "Danish",        "Dutch",     "English",    "Estonian",    "Finnish",
            "French",    "Georgian",      "German",    "Greek",      "Hebrew",      "Hungarian",
            "Icelandic", "Indonesian",    "Italian",   "Japanese",   "Kazakh",      "Khmer",
            "Korean",    "Lao",           "Latvian",   "Lithuanian", "Macedonian",  "Malay",
            "Mongolian", "Nepali",        "Norwegian", "Persian",    "Polish",      "Portuguese",
            "Romanian",  "Russian",       "Serbian",   "Sinhala",    "Slovak",      "Slovenian",
            "Somali",    "Spanish",       "Swahili",   "Swedish",    "Tamil",       "Thai",
            "Turkish",   "Ukrainian",     "Urdu",      "Uzbek",      "Vietnamese",  "Catalan",
            "Basque",    "Galician",      "Welsh",     "Irish",      "Hindi",       "Punjabi",
            "Tagalog",   "Filipino",      "Afrikaans", "Hausa",      "Yoruba",      "Pashto",
            "Kurdish",   "Luxembourgish", "Maltese",   "Telugu",     "Malayalam",   "Kannada",
            "Marathi",   "Gujarati",      "Latin",     "Esperanto"};
        std::unordered_map<std::string_view, std::string_view> names;
        for (const std::string_view caption : kCaptions) {
            // The map's keys are views into this static vector. Reserving room for every caption
            // before the first push keeps the strings from moving, so the keys stay valid.
            static std::vector<std::string> folded;
            folded.reserve(std::size(kCaptions));
            folded.push_back(FoldText(caption));
            names.emplace(folded.back(), caption);
        }
        // Aliases map folded local or variant names to a caption in the list above.
        static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
            {"farsi", "Persian"},
            {"mandarin", "Chinese"},
            {"cantonese", "Chinese"},
            {"bahasa indonesia", "Indonesian"},
            {"castellano", "Spanish"},
            {"espanol", "Spanish"},
            {"deutsch", "German"},
            {"francais", "French"},
            {"portugues", "Portuguese"},
            {"brazilian portuguese", "Portuguese"},
            {"italiano", "Italian"},
            {"nederlands", "Dutch"},
            {"flemish", "Dutch"},
            {"polski", "Polish"},
            {"russkiy", "Russian"},
            {"turkce", "Turkish"},
            {"american english", "English"},
            {"british english", "English"},
            {"english us", "English"},
            {"ellinika", "Greek"},
            {"bahasa melayu", "Malay"},
            {"malaysian", "Malay"},
            {"norsk", "Norwegian"},
            {"svenska", "Swedish"},
            {"suomi", "Finnish"},
            {"magyar", "Hungarian"},
            {"cesky", "Czech"},
            {"slovencina", "Slovak"},
            {"hrvatski", "Croatian"},
            {"srpski", "Serbian"},
            {"romana", "Romanian"},
            {"ukrainska", "Ukrainian"},
            {"bangla", "Bengali"},
            {"myanmar", "Burmese"},
            {"khmer", "Khmer"},
            {"swahili", "Swahili"},
            {"kiswahili", "Swahili"},
            {"filipino", "Filipino"}};
        // emplace leaves an existing key alone, so an alias equal to a folded caption, such as
        // "khmer", changes nothing.
        for (const auto& [alias, caption] : kAliases) {
            names.emplace(alias, caption);
        }
        return names;
    }();
    return kNames;
}

// A caption for a language the table does not know: letters and blanks only, capitalised.
std::string OtherLanguageCaption(std::string_view folded) {
    // Three to thirty bytes of lower-case ASCII letters, blanks and hyphens; anything else gives
    // no caption. "low german" becomes "Low German".
    if (folded.size() < 3 || folded.size() > 30) {
        return {};
    }
    std::string caption;
    bool capital = true;
    for (const char c : folded) {
        if (c == ' ' || c == '-') {
            caption += c;
            capital = true;
        } else if (c >= 'a' && c <= 'z') {
            caption += capital ? static_cast<char>(c - 'a' + 'A') : c;
            capital = false;
        } else {
            return {};
        }
    }
    return caption;
}

// Splits at commas, trims and folds each part, and keeps at most limit parts that are not empty.
// Empty parts do not count toward the limit: "Rock, , Pop" gives "rock" and "pop".
std::vector<std::string> SplitList(std::string_view text, std::size_t limit) {
    std::vector<std::string> parts;
    while (!text.empty() && parts.size() < limit) {
        const std::size_t comma = text.find(',');
        const std::string_view part = TrimBlanks(text.substr(0, comma));
        if (!part.empty()) {
            parts.push_back(FoldText(part));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return parts;
}

// ---- places --------------------------------------------------------------------------------

// Countries whose stations go into "International": stations filed under the first entries of
// the directory's country chooser by mistake.
[[nodiscard]] bool IsMisfiledCountry(std::string_view code) {
    static constexpr std::string_view kCodes[] = {"AQ", "IO", "UM", "TF", "BV", "HM"};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// These countries always get region folders, and only their stations keep the State field.
[[nodiscard]] bool UsesRegionsAlways(std::string_view code) {
    return code == "US" || code == "CA" || code == "AU";
}

// City states get no city look-up; their stations sit directly in the country folder.
[[nodiscard]] bool IsCityState(std::string_view code) {
    return code == "SG" || code == "MC" || code == "GI";
}

// Common words that are also city names.
[[nodiscard]] bool IsStopCity(std::string_view folded) {
    // Folded names in this set are never matched in station names. They stay in ByCountry, so a
    // station's position can still find them.
    static const std::unordered_set<std::string_view> kStop = {
        "hit",      "nice",    "mobile",   "holiday", "university", "latina",       "onda",
        "mission",  "radio",   "victoria", "florida", "progreso",   "libertad",     "esperanza",
        "paradise", "eden",    "unity",    "harmony", "liberty",    "independence", "union",
        "sale",     "bar",     "goes",     "most",    "best",       "split",        "kiss",
        "energy",   "power",   "ocean",    "mesa",    "salto",      "rio",          "tempo",
        "vida",     "alegria", "luz"};
    return kStop.contains(folded);
}

// Built once from DirectoryPlaces. A candidate id is either a place index or, from kAliasBase up,
// an alias slot; PlaceOf and WordsOf decode both kinds.
struct TPlaceIndex {
    // Places by country.
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> ByCountry;
    // (country, first folded word of the city name) → places; with the folded words of each.
    std::unordered_map<std::string, std::vector<std::uint32_t>> ByFirstWord;
    std::vector<std::vector<std::string>> CityWords;

    TPlaceIndex() {
        const auto places = DirectoryPlaces();
        CityWords.resize(places.size());
        for (std::uint32_t i = 0; i < places.size(); ++i) {
            ByCountry[places[i].Country].push_back(i);
            const std::string folded = FoldText(places[i].City);
            // A stop city gets no words and no first-word key, so CityInName can never pick it.
            if (IsStopCity(folded)) {
                continue;
            }
            for (const std::string_view word : Words(folded)) {
                CityWords[i].emplace_back(word);
            }
            if (!CityWords[i].empty()) {
                // Keys read "country code:first word", so a city name is matched only in its own
                // country.
                ByFirstWord[std::string(places[i].Country) + ":" + CityWords[i].front()].push_back(
                    i);
            }
        }
        // Local name forms that stations use.
        static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
            {"wien", "Vienna"},         {"warszawa", "Warsaw"},
            {"munchen", "Munich"},      {"koln", "Cologne"},
            {"roma", "Rome"},           {"milano", "Milan"},
            {"napoli", "Naples"},       {"torino", "Turin"},
            {"firenze", "Florence"},    {"praha", "Prague"},
            {"lisboa", "Lisbon"},       {"moskva", "Moscow"},
            {"bucuresti", "Bucharest"}, {"kobenhavn", "Copenhagen"},
            {"athina", "Athens"},       {"beograd", "Belgrade"},
            {"bruxelles", "Brussels"},  {"geneve", "Geneva"},
            {"sevilla", "Seville"},     {"den haag", "The Hague"}};
        // An alias is matched by exact English caption. It gets one slot per place with that
        // caption, so the same name in two countries gives two slots.
        for (const auto& [alias, city] : kAliases) {
            for (std::uint32_t i = 0; i < places.size(); ++i) {
                if (places[i].City == city) {
                    AliasCity.emplace_back(std::string(alias), i);
                }
            }
        }
        // Each alias slot is filed under its own first word, in the country of the place it stands
        // for.
        for (auto& [alias, place] : AliasCity) {
            std::vector<std::string> words;
            for (const std::string_view word : Words(alias)) {
                words.emplace_back(word);
            }
            AliasWords.push_back(std::move(words));
            ByFirstWord[std::string(places[place].Country) + ":" + AliasWords.back().front()]
                .push_back(static_cast<std::uint32_t>(kAliasBase + AliasWords.size() - 1));
        }
    }

    // Place indices must stay below 2^30, or they would be read as alias slots.
    static constexpr std::uint32_t kAliasBase = 1U << 30;
    std::vector<std::pair<std::string, std::uint32_t>> AliasCity;
    std::vector<std::vector<std::string>> AliasWords;

    // The place a candidate stands for, and its words.
    [[nodiscard]] std::uint32_t PlaceOf(std::uint32_t candidate) const {
        // An alias slot stands for its place, so CityInName reports the real place index.
        return candidate >= kAliasBase ? AliasCity[candidate - kAliasBase].second : candidate;
    }
    [[nodiscard]] const std::vector<std::string>& WordsOf(std::uint32_t candidate) const {
        return candidate >= kAliasBase ? AliasWords[candidate - kAliasBase] : CityWords[candidate];
    }

    // The city a name mentions as whole words: the longest match, then the earliest.
    [[nodiscard]] std::int32_t CityInName(std::string_view country,
                                          const std::vector<std::string_view>& words) const {
        // Length is the byte total of the matched words, so a two-word city beats a one-word city
        // at the same position. The strict comparison keeps the earliest match on a tie.
        std::int32_t best = -1;
        std::size_t bestLength = 0;
        std::string key(country);
        key += ':';
        const std::size_t keyBase = key.size();
        for (std::size_t w = 0; w < words.size(); ++w) {
            key.resize(keyBase);
            key += words[w];
            const auto it = ByFirstWord.find(key);
            if (it == ByFirstWord.end()) {
                continue;
            }
            for (const std::uint32_t candidate : it->second) {
                const auto& cityWords = WordsOf(candidate);
                // A city whose words would run past the name's end cannot match at this position.
                if (w + cityWords.size() > words.size()) {
                    continue;
                }
                bool match = true;
                std::size_t length = 0;
                for (std::size_t k = 0; k < cityWords.size() && match; ++k) {
                    match = words[w + k] == cityWords[k];
                    length += cityWords[k].size();
                }
                if (match && length > bestLength) {
                    best = static_cast<std::int32_t>(PlaceOf(candidate));
                    bestLength = length;
                }
            }
        }
        return best;
    }

    // Returns the closest place of country within kCityRadiusKm, or -1 when the country has no
    // places or none is that near.
    [[nodiscard]] std::int32_t NearestCity(std::string_view country, double latitude,
                                           double longitude) const {
        const auto it = ByCountry.find(country);
        if (it == ByCountry.end()) {
            return -1;
        }
        const auto places = DirectoryPlaces();
        // A degree in radians, and the earth's mean radius, to turn degree differences into
        // kilometres.
        constexpr double kDegree = 3.14159265358979323846 / 180.0;
        constexpr double kEarthKm = 6371.0;
        const double cosLatitude = std::cos(latitude * kDegree);
        std::int32_t best = -1;
        double bestKm = kCityRadiusKm;
        for (const std::uint32_t i : it->second) {
            // Equirectangular distance: exact enough within tens of kilometres.
            const double dx = (places[i].Longitude - longitude) * kDegree * cosLatitude;
            const double dy = (places[i].Latitude - latitude) * kDegree;
            const double km = std::sqrt(dx * dx + dy * dy) * kEarthKm;
            if (km < bestKm) {
                bestKm = km;
                best = static_cast<std::int32_t>(i);
            }
        }
        return best;
    }
};

// The place index is built on first use and shared by all later calls.
const TPlaceIndex& Places() {
    static const TPlaceIndex kIndex;
    return kIndex;
}

// lower_bound needs DirectoryCountries sorted by Code. An unknown code gives an empty name, which
// Add treats as no country.
std::string_view CountryName(std::string_view code) {
    const auto countries = DirectoryCountries();
    const auto it = std::lower_bound(
        countries.begin(), countries.end(), code,
        [](const TDirectoryCountry& entry, std::string_view value) { return entry.Code < value; });
    if (it != countries.end() && it->Code == code) {
        return it->Name;
    }
    return {};
}

} // namespace

// ---- public helpers -------------------------------------------------------------------------

std::string CleanStationName(std::string_view name) {
    // Input that is not valid UTF-8 is read as Windows-1252. Entities are decoded before the
    // per-character pass, so "&nbsp;" is turned into a blank too.
    std::string text = IsValidUtf8(name) ? std::string(name) : Windows1252ToUtf8(name);
    DecodeEntities(text);
    std::string out;
    out.reserve(text.size());
    // Starting as if after a blank drops leading blanks, and the flag collapses each run of blanks
    // to one.
    bool blank = true; // drops leading blanks
    std::size_t chars = 0;
    std::size_t letters = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const char32_t c = DecodeAt(text, i, length);
        const std::string_view bytes(text.data() + i, length);
        i += length;
        // Control characters, C1 codes, U+FFFD, zero-width space and byte-order marks are dropped.
        // Tab, newline, carriage return and no-break space become one ordinary blank.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFFFD || c == 0xA0 ||
            c == 0x200B || c == 0xFEFF) {
            if (c == '\t' || c == '\n' || c == '\r' || c == 0xA0) {
                if (!blank) {
                    out += ' ';
                    blank = true;
                    ++chars;
                }
            }
            continue;
        }
        if (c == ' ') {
            if (!blank) {
                out += ' ';
                blank = true;
                ++chars;
            }
            continue;
        }
        blank = false;
        // The byte '|' never appears in a cleaned name; it is replaced by a two-byte character.
        if (c == '|') {
            out += "\xC2\xA6";
        } else {
            out += bytes;
        }
        ++chars;
        if (IsLetter(c)) {
            ++letters;
        }
    }
    // Collapsing leaves at most one trailing blank. chars is kept in step so the length check
    // below counts characters, not bytes.
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
        --chars;
    }
    // Names with fewer than two letters, such as "1", "#" or "A1", are dropped.
    if (letters < 2) {
        return {};
    }
    const std::string folded = FoldText(out);
    // A name that is just an address is refused.
    if (folded.starts_with("http://") || folded.starts_with("https://") ||
        folded.starts_with("www.")) {
        return {};
    }
    // One letter repeated ("hhh").
    std::string lettersOnly;
    // All non-blank bytes are kept, digits and signs included, so "zzz", "z z z" and "111" are all
    // caught as one repeated character.
    for (const char c : folded) {
        if (c != ' ') {
            lettersOnly += c;
        }
    }
    if (lettersOnly.size() >= 2 && std::all_of(lettersOnly.begin(), lettersOnly.end(),
                                               [&](char c) { return c == lettersOnly.front(); })) {
        return {};
    }
    // Punctuation is dropped and words are joined by single blanks, in the form IsJunkName
    // expects.
    std::string spaced;
    for (const std::string_view word : Words(folded)) {
        if (!spaced.empty()) {
            spaced += ' ';
        }
        spaced += word;
    }
    if (IsJunkName(spaced)) {
        return {};
    }
    // chars counts code points, so the limit is on characters and not bytes.
    if (chars > kMaxStationNameChars) {
        // Keep kMaxStationNameChars - 1 characters and the ellipsis; end at the last blank
        // unless that would lose more than half of them.
        std::size_t limit = 0;
        for (std::size_t n = 0; n + 1 < kMaxStationNameChars && limit < out.size(); ++n) {
            std::size_t length = 1;
            (void)DecodeAt(out, limit, length);
            limit += length;
        }
        // With limit at 40 bytes, a blank at byte 30 cuts there; a blank at byte 15 would lose
        // more than half, so the cut stays at 40, inside a word.
        const std::size_t blankAt = out.rfind(' ', limit);
        out.resize(blankAt != std::string::npos && blankAt * 2 > limit ? blankAt : limit);
        // Blanks, commas and hyphens left at the cut are removed before the ellipsis goes on.
        while (!out.empty() && (out.back() == ' ' || out.back() == ',' || out.back() == '-')) {
            out.pop_back();
        }
        out += "\xE2\x80\xA6";
    }
    return out;
}

// Accepts only http or https addresses, in any case, within kMaxStationUrlBytes, with no blanks or
// control bytes and a host right after "://".
bool IsUsableStreamUrl(std::string_view url) {
    if (url.size() > kMaxStationUrlBytes ||
        !(StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"))) {
        return false;
    }
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    const std::string lower = LowerText(url);
    std::size_t count = 0;
    for (std::size_t at = lower.find("http"); at != std::string::npos;
         at = lower.find("http", at + 4)) {
        ++count;
    }
    const std::size_t hostStart = url.find("://") + 3;
    return count <= 2 && hostStart < url.size() && url[hostStart] != '/';
}

std::string StreamUrlKey(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
    }
    const std::size_t slash = url.find('/');
    std::string key = LowerText(url.substr(0, slash));
    if (slash != std::string_view::npos) {
        key += url.substr(slash);
    }
    while (!key.empty() && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

// Reads an FM frequency from a name that mentions "fm" or "mhz" anywhere. The result is in Hz, or
// 0 when no number fits the band.
std::int32_t FrequencyFromName(std::string_view name) {
    const std::string lower = LowerText(name);
    if (lower.find("fm") == std::string::npos && lower.find("mhz") == std::string::npos) {
        return 0;
    }
    // A number may only start at a digit that does not follow a digit, so "2101.5" is never read
    // from its middle.
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (lower[i] < '0' || lower[i] > '9' ||
            (i > 0 && lower[i - 1] >= '0' && lower[i - 1] <= '9')) {
            continue;
        }
        std::size_t j = i;
        int whole = 0;
        // At most three whole digits. A longer number then fails the separator test and is
        // skipped.
        while (j < lower.size() && lower[j] >= '0' && lower[j] <= '9' && j - i < 3) {
            whole = whole * 10 + (lower[j] - '0');
            ++j;
        }
        // A '.' or ',' and a digit must follow; "FM 101" without decimals gives nothing.
        if (j + 1 >= lower.size() || (lower[j] != '.' && lower[j] != ',') || lower[j + 1] < '0' ||
            lower[j + 1] > '9') {
            continue;
        }
        const int tenth = lower[j + 1] - '0';
        // A second decimal (".35") counts in hundredths.
        const int hundredth = j + 2 < lower.size() && lower[j + 2] >= '0' && lower[j + 2] <= '9'
                                  ? lower[j + 2] - '0'
                                  : 0;
        const std::int64_t hz =
            std::int64_t{whole} * 1'000'000 + tenth * 100'000 + hundredth * 10'000;
        // Only 87.5 to 108 MHz counts. "Radio 101.35 FM" gives 101,000,000 + 300,000 + 50,000 =
        // 101,350,000; "5.1 FM" is skipped, and a later number may still match.
        if (hz >= 87'500'000 && hz <= 108'000'000) {
            return static_cast<std::int32_t>(hz);
        }
    }
    return 0;
}

// ---- the builder ------------------------------------------------------------------------------

namespace {

// One kept station from Add until Make places it in the tree.
struct TEntry {
    std::string Name;
    std::string SortKey;
    std::string Url;
    std::string Favicon;
    std::string UrlKey;
    std::string Country; // ISO code; empty for "International"
    std::string State;
    // Shared with every tree node that shows this station, so repeats in several folders hold one
    // copy.
    std::shared_ptr<TStationDetails> Details;
    std::vector<std::string> Languages; // folded
    // Index into DirectoryPlaces, or -1 when no city was found.
    std::int32_t City = -1;
    // Hz from FrequencyFromName; 0 when the name gives none.
    std::int32_t Frequency = 0;
    // One bit per GenreRules index, and Decades one bit per kDecadeCaptions index.
    std::uint32_t Genres = 0;
    std::uint8_t Decades = 0;
    // Filled in by Make as "genres - city, country"; empty until then.
    std::string Description;
};

} // namespace

// Holds the entries Add collects until Make takes them.
struct TDirectoryTreeBuilder::TImpl {
    std::vector<TEntry> Entries;
};

TDirectoryTreeBuilder::TDirectoryTreeBuilder() : FImpl(std::make_unique<TImpl>()) {}
TDirectoryTreeBuilder::~TDirectoryTreeBuilder() = default;

// True when the station is kept. Each refusal bumps one counter, tested in this order: not
// working, bad address, bad name.
bool TDirectoryTreeBuilder::Add(const TDirectoryStation& station) {
    ++FStats.Read;
    // ISO 8601 times in one format compare in time order as strings. Over-long values are ignored,
    // and refused stations still count.
    if (station.ChangeTime > FStats.NewestChange && station.ChangeTime.size() <= 40) {
        FStats.NewestChange = station.ChangeTime;
    }
    if (!station.LastCheckOk) {
        ++FStats.NotWorking;
        return false;
    }
    if (!IsUsableStreamUrl(station.Url)) {
        ++FStats.BadUrl;
        return false;
    }
    std::string name = CleanStationName(station.Name);
    if (name.empty()) {
        ++FStats.BadName;
        return false;
    }
    TEntry entry;
    entry.SortKey = FoldText(name);
    entry.Url = station.Url;
    entry.UrlKey = StreamUrlKey(station.Url);
    if (IsUsableStreamUrl(station.Favicon)) {
        entry.Favicon = station.Favicon;
    }
    // The first two characters, upper-cased. A code that is not two characters or not in
    // DirectoryCountries leaves the station without a country.
    std::string code = station.CountryCode.substr(0, 2);
    for (char& c : code) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (code.size() != 2 || CountryName(code).empty()) {
        code.clear();
    }
    // Misfiled stations of the first countries of the directory's chooser.
    bool misfiled = IsMisfiledCountry(code);
    // An Afghan station is kept only when its name has an Arabic-script character or one of these
    // words; otherwise it goes to "International".
    if (code == "AF") {
        bool arabic = false;
        for (std::size_t i = 0; i < name.size() && !arabic;) {
            std::size_t length = 1;
            arabic = IsArabic(DecodeAt(name, i, length));
            i += length;
        }
        static constexpr std::string_view kAfghan[] = {"afghan", "kabul",    "pashto", "dari",
                                                       "herat",  "kandahar", "mazar",  "jalalabad"};
        misfiled = !arabic &&
                   std::none_of(std::begin(kAfghan), std::end(kAfghan), [&](std::string_view word) {
                       return entry.SortKey.find(word) != std::string::npos;
                   });
    } else if (code == "AD") {
        // An Andorran station is kept only when its folded name contains "andorr".
        misfiled = entry.SortKey.find("andorr") == std::string::npos;
    }
    if (misfiled) {
        ++FStats.International;
        code.clear();
    }
    entry.Country = std::move(code);

    // City names are matched against the folded name's words.
    const std::vector<std::string_view> words = Words(entry.SortKey);
    // A known position is tried first; the name is used only when that finds no city within range.
    if (!entry.Country.empty() && !IsCityState(entry.Country)) {
        if (station.HasPosition) {
            entry.City = Places().NearestCity(entry.Country, station.Latitude, station.Longitude);
        }
        if (entry.City < 0) {
            entry.City = Places().CityInName(entry.Country, words);
        }
    }
    // The state is cleaned like a name, so junk or over-long states are dropped and the station is
    // filed by city or country only.
    if (UsesRegionsAlways(entry.Country)) {
        const std::string state = CleanStationName(station.State);
        entry.State = state.size() <= 60 ? state : std::string();
    }
    // At most 24 tags are read. Decades come from the name and from each tag, and at most three
    // languages are kept.
    const std::vector<std::string> tags = SplitList(station.Tags, 24);
    entry.Genres = GenresOf(tags);
    entry.Decades = DecadesOf(entry.SortKey);
    for (const std::string& tag : tags) {
        entry.Decades = static_cast<std::uint8_t>(entry.Decades | DecadesOf(tag));
    }
    entry.Languages = SplitList(station.Language, 3);
    entry.Frequency = FrequencyFromName(name);

    auto details = std::make_shared<TStationDetails>();
    // Over-long identifiers are dropped, so ReportDirectoryClick receives no identifier for them.
    details->Uuid = station.Uuid.size() <= 64 ? station.Uuid : std::string();
    // Codecs are cleaned like names, but "MP3" and "AAC" are on the junk list and come back empty.
    // In that case the letters, digits, '+' and '-' of the raw codec are kept instead, so "MP3"
    // stays "MP3".
    details->Codec = station.Codec.size() <= 16 ? CleanStationName(station.Codec) : std::string();
    if (details->Codec.empty() && station.Codec.size() <= 16) {
        // Codec names such as "MP3" have fewer than two letters' worth of checks to pass.
        for (const char c : station.Codec) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '+' || c == '-') {
                details->Codec += c;
            }
        }
    }
    details->Bitrate = station.Bitrate;
    // Positions are kept at float precision in the details.
    if (station.HasPosition) {
        details->HasPosition = true;
        details->Latitude = static_cast<float>(station.Latitude);
        details->Longitude = static_cast<float>(station.Longitude);
    }
    entry.Details = std::move(details);
    entry.Name = std::move(name);
    FImpl->Entries.push_back(std::move(entry));
    return true;
}

namespace {

// The first character of a sort key as a label: "A"…"Z", "0–9" for digits, "#" otherwise.
std::string LabelOf(std::string_view sortKey) {
    // Sort keys are folded, so only lower-case ASCII letters need upper-casing. A key that starts
    // with a non-ASCII byte is labelled "#".
    if (sortKey.empty()) {
        return "#";
    }
    const char c = sortKey.front();
    if (c >= '0' && c <= '9') {
        return "0–9";
    }
    if (c >= 'a' && c <= 'z') {
        return std::string(1, static_cast<char>(c - 'a' + 'A'));
    }
    return "#";
}

using TFolderId = std::uint32_t;
// A child of a skeleton folder: a folder id, or a station's entry index with this bit set.
constexpr std::uint32_t kStationBit = 1U << 31;

// A folder's children are folder ids or station entry indices marked with kStationBit, so entry
// indices must stay below 2^31.
struct TSkeletonFolder {
    std::string Caption;
    std::vector<std::uint32_t> Children;
};

// The tree's shape without copies of the station texts: every repeat of a station is its entry
// index, so the database bytes are written straight from the entries.
class TTreeMaker {
public:
    // Folder id 0 is always the root; the caption comes from kStationRootCaption.
    explicit TTreeMaker(const std::vector<TEntry>& entries) : FEntries(entries) {
        FFolders.push_back({std::string(kStationRootCaption), {}});
    }

    [[nodiscard]] static TFolderId Root() { return 0; }
    [[nodiscard]] bool Empty(TFolderId folder) const { return FFolders[folder].Children.empty(); }

    // Ids are given out in creation order, and each folder is listed under its parent at creation.
    // Children therefore appear in the order they are added.
    TFolderId Folder(TFolderId parent, std::string_view caption) {
        const auto id = static_cast<TFolderId>(FFolders.size());
        FFolders.push_back({std::string(caption), {}});
        FFolders[parent].Children.push_back(id);
        return id;
    }

    // Adds the stations (entry indices, sorted by name) below parent, split into alphabetical
    // folders named prefix + "A–C" when there are too many.
    void Stations(TFolderId parent, const std::vector<std::uint32_t>& list,
                  std::string_view prefix = {}) {
        // Lists that fit are added as they come. The caller passes them in name order because
        // entry indices follow the name sort.
        if (list.size() <= kMaxFolderEntries) {
            for (const std::uint32_t i : list) {
                FFolders[parent].Children.push_back(i | kStationBit);
            }
            return;
        }
        // The number of groups is rounded up, then the list is split evenly. If
        // kSplitFolderEntries were 100, 250 stations would give 3 groups of 84, 84 and 82 rather
        // than 100, 100 and 50.
        const std::size_t groups = (list.size() + kSplitFolderEntries - 1) / kSplitFolderEntries;
        const std::size_t per = (list.size() + groups - 1) / groups;
        for (std::size_t start = 0; start < list.size(); start += per) {
            const std::size_t end = std::min(list.size(), start + per);
            // A group's caption comes from the labels of its first and last station, such as
            // "A–C", or just "M" when both share one label.
            const std::string first = LabelOf(FEntries[list[start]].SortKey);
            const std::string last = LabelOf(FEntries[list[end - 1]].SortKey);
            std::string caption(prefix);
            if (!caption.empty()) {
                caption += ' ';
            }
            caption += first == last ? first : first + "–" + last;
            const TFolderId group = Folder(parent, caption);
            for (std::size_t k = start; k < end; ++k) {
                FFolders[group].Children.push_back(list[k] | kStationBit);
            }
        }
    }

    // Visits folders (folder(id)) and stations (station(entry)) depth-first, parent first.
    template <typename TOnFolder, typename TOnStation>
    void Walk(TOnFolder&& onFolder, TOnStation&& onStation) const {
        // Each frame remembers which child of its folder comes next, so deep trees need no
        // recursion.
        struct TFrame {
            TFolderId Folder;
            std::size_t Next;
        };
        onFolder(Root());
        std::vector<TFrame> stack{{Root(), 0}};
        while (!stack.empty()) {
            // top is read before any push_back, so the vector growing below cannot leave it
            // dangling.
            TFrame& top = stack.back();
            const auto& children = FFolders[top.Folder].Children;
            if (top.Next == children.size()) {
                stack.pop_back();
                continue;
            }
            const std::uint32_t child = children[top.Next++];
            if ((child & kStationBit) != 0) {
                onStation(child & ~kStationBit);
            } else {
                onFolder(child);
                stack.push_back({child, 0});
            }
        }
    }

    [[nodiscard]] const TSkeletonFolder& FolderAt(TFolderId id) const { return FFolders[id]; }

private:
    const std::vector<TEntry>& FEntries;
    std::vector<TSkeletonFolder> FFolders;
};

// The stream format (directory/UVirtualTree.h) of the skeleton, details block included.
std::vector<std::uint8_t> WriteSkeleton(const TTreeMaker& maker,
                                        const std::vector<TEntry>& entries) {
    // The size first, so the bytes are written into one allocation.
    std::size_t size = 0;
    std::size_t references = 0;
    // First walk: totals the record sizes so the writer can reserve one buffer. 8 and 24 cover
    // each folder's and each station's fixed fields, and the text lengths are added.
    maker.Walk([&](TFolderId id) { size += 8 + maker.FolderAt(id).Caption.size(); },
               [&](std::uint32_t i) {
                   const TEntry& e = entries[i];
                   size +=
                       24 + e.Name.size() + e.Url.size() + e.Favicon.size() + e.Description.size();
                   ++references;
               });
    // The details block has one entry per kept station, however many folders repeat it.
    std::size_t tableBytes = 0;
    for (const TEntry& e : entries) {
        tableBytes += StationDetailsBytes(*e.Details);
    }
    TStreamWriter writer;
    writer.Reserve(size + 12 + tableBytes + references * 8);
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    pairs.reserve(references);
    std::int32_t stationNumber = 0;
    maker.Walk(
        [&](TFolderId id) {
            const TSkeletonFolder& folder = maker.FolderAt(id);
            writer.Text(folder.Caption);
            writer.Int32(static_cast<std::int32_t>(folder.Children.size()));
            // A folder with no children is written as a record with no address, so the reader can
            // tell it apart.
            if (folder.Children.empty()) {
                // An empty folder is a station record without an address.
                writer.Int32(0);
                writer.Text({});
                writer.Text({});
                writer.Text({});
                ++stationNumber;
            }
        },
        [&](std::uint32_t i) {
            const TEntry& e = entries[i];
            writer.Text(e.Name);
            writer.Int32(0);
            writer.Int32(e.Frequency);
            writer.Text(e.Url);
            writer.Text(e.Favicon);
            writer.Text(e.Description);
            // Links each station record to its entry's details. Repeats of one station all point
            // at the same details entry.
            pairs.emplace_back(stationNumber++, static_cast<std::int32_t>(i));
        });
    // With no entries the stream ends after the folder records, with no details block.
    if (entries.empty()) {
        return std::move(writer.Bytes());
    }
    std::vector<const TStationDetails*> table;
    table.reserve(entries.size());
    for (const TEntry& e : entries) {
        table.push_back(e.Details.get());
    }
    WriteStationDetails(writer, table, pairs);
    return std::move(writer.Bytes());
}

// Rebuilds the skeleton as TVirtualTree nodes in the same depth-first order as WriteSkeleton.
std::unique_ptr<TVirtualTree> SkeletonTree(const TTreeMaker& maker,
                                           const std::vector<TEntry>& entries) {
    auto tree = std::make_unique<TVirtualTree>(kStationRootCaption);
    std::vector<PVirtualNode> nodeOf(1, tree->Root());
    // Folders are added in walk order, so a folder's parent always exists before it.
    std::vector<PVirtualNode> parents{tree->Root()};
    // How many children of each open folder are still to be placed. When a count reaches 0, that
    // folder is finished and leaves the stack.
    std::vector<std::size_t> remaining{maker.FolderAt(0).Children.size()};
    // Pops finished folders, then adds the node under the innermost folder that still expects
    // children. For a root with children [A, s], where A holds two stations, those two go under A,
    // A's count reaches 0, and s goes under the root.
    auto place = [&]() -> PVirtualNode {
        while (!remaining.empty() && remaining.back() == 0) {
            remaining.pop_back();
            parents.pop_back();
        }
        --remaining.back();
        return tree->Add(parents.back());
    };
    // The walk reports the root first, but the tree already has its own root.
    bool first = true;
    maker.Walk(
        [&](TFolderId id) {
            if (first) {
                first = false;
                return;
            }
            PVirtualNode node = place();
            const TSkeletonFolder& folder = maker.FolderAt(id);
            node->Caption = folder.Caption;
            parents.push_back(node);
            remaining.push_back(folder.Children.size());
        },
        [&](std::uint32_t i) {
            const TEntry& e = entries[i];
            PVirtualNode node = place();
            node->Caption = e.Name;
            node->Url = e.Url;
            node->ThumbNail = e.Favicon;
            node->Description = e.Description;
            node->Frequency = e.Frequency;
            node->Details = e.Details;
        });
    return tree;
}

} // namespace

// Consumes the collected entries; the skeleton is built and turned into nodes in one step.
std::unique_ptr<TVirtualTree> TDirectoryTreeBuilder::Build() {
    std::unique_ptr<TVirtualTree> tree;
    Make([&](const auto& maker, const auto& entries) { tree = SkeletonTree(maker, entries); });
    return tree;
}

// Consumes the collected entries like Build, so a builder gives either the tree or the bytes for
// one run of Add calls.
std::vector<std::uint8_t> TDirectoryTreeBuilder::BuildBytes() {
    std::vector<std::uint8_t> bytes;
    Make([&](const auto& maker, const auto& entries) { bytes = WriteSkeleton(maker, entries); });
    return bytes;
}

template <typename TOnMade> void TDirectoryTreeBuilder::Make(TOnMade&& onMade) {
    // The entries are taken out of the builder, and the clear leaves it empty for later Add calls.
    std::vector<TEntry> entries = std::move(FImpl->Entries);
    FImpl->Entries.clear();

    // Duplicates: the first country in code order wins, stations without a country come last.
    std::vector<std::uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::string& ca = entries[a].Country;
        const std::string& cb = entries[b].Country;
        if (ca.empty() != cb.empty()) {
            return cb.empty();
        }
        return ca < cb;
    });
    {
        std::unordered_set<std::string> seen;
        seen.reserve(entries.size());
        std::vector<TEntry> kept;
        kept.reserve(entries.size());
        for (const std::uint32_t i : order) {
            // The address key is moved into the set because it is not needed after this pass; kept
            // entries have an empty UrlKey.
            if (!seen.insert(std::move(entries[i].UrlKey)).second) {
                ++FStats.Duplicates;
                continue;
            }
            kept.push_back(std::move(entries[i]));
        }
        entries = std::move(kept);
    }
    // Sorted by name once: every folder lists its stations in this order.
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        return a.SortKey != b.SortKey ? a.SortKey < b.SortKey : a.Name < b.Name;
    });
    // Counts the stations after duplicates are dropped.
    FStats.Stations = entries.size();

    const auto places = DirectoryPlaces();
    const auto& rules = GenreRules();
    const auto& languageNames = LanguageNames();

    // Languages: known names always, others once enough stations speak them.
    std::unordered_map<std::string, std::size_t> otherCounts;
    for (const TEntry& entry : entries) {
        for (const std::string& language : entry.Languages) {
            if (!languageNames.contains(language)) {
                ++otherCounts[language];
            }
        }
    }
    // std::map keeps language folders sorted by caption, and country codes and city indices sorted
    // as well.
    std::map<std::string, std::vector<std::uint32_t>> byLanguage; // caption → entries
    std::vector<std::vector<std::uint32_t>> byGenre(rules.size());
    std::array<std::vector<std::uint32_t>, kDecadeCaptions.size()> byDecade;
    // country code → (city place or -1) → entries; "" is International
    std::map<std::string, std::map<std::int32_t, std::vector<std::uint32_t>>> byCountry;
    std::map<std::string, std::map<std::string, std::vector<std::uint32_t>>> stateOnly;

    // One pass files each station into its genre, decade, language and place lists and writes its
    // description.
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        TEntry& entry = entries[i];
        std::string genres;
        for (std::size_t r = 0; r < rules.size(); ++r) {
            if ((entry.Genres >> r) & 1U) {
                byGenre[r].push_back(i);
                if (!genres.empty()) {
                    genres += ", ";
                }
                genres += rules[r].Caption;
            }
        }
        FStats.WithGenre += entry.Genres != 0 ? 1 : 0;
        for (std::size_t d = 0; d < kDecadeCaptions.size(); ++d) {
            if ((entry.Decades >> d) & 1U) {
                byDecade[d].push_back(i);
            }
        }
        // A station that names one language twice, or two aliases of one caption, is listed there
        // once.
        std::vector<std::string> captions;
        for (const std::string& language : entry.Languages) {
            std::string caption;
            if (const auto it = languageNames.find(language); it != languageNames.end()) {
                caption = it->second;
            } else if (otherCounts[language] >= kMinOtherLanguageStations) {
                caption = OtherLanguageCaption(language);
            }
            if (!caption.empty() &&
                std::find(captions.begin(), captions.end(), caption) == captions.end()) {
                byLanguage[caption].push_back(i);
                captions.push_back(std::move(caption));
            }
        }
        FStats.WithLanguage += captions.empty() ? 0 : 1;
        FStats.WithCity += entry.City >= 0 ? 1 : 0;

        // The place reads "city, country", or just one of them; International stations have
        // neither.
        std::string place;
        if (entry.City >= 0) {
            place = places[static_cast<std::size_t>(entry.City)].City;
        }
        const std::string_view country = CountryName(entry.Country);
        if (!country.empty()) {
            place += place.empty() ? "" : ", ";
            place += country;
        }
        // For example "Blues, Jazz - city, country". Genres follow rule order, and the " - "
        // appears only when both halves exist.
        entry.Description = genres;
        if (!place.empty()) {
            entry.Description += genres.empty() ? "" : " - ";
            entry.Description += place;
        }
        // Stations with a state but no city go under their region. All others, International
        // included, are filed by city or -1.
        if (entry.City < 0 && !entry.State.empty()) {
            stateOnly[entry.Country][entry.State].push_back(i);
        } else {
            byCountry[entry.Country][entry.City].push_back(i);
        }
        // Only the fields the tree keeps are needed from here on.
        entry.Languages = {};
    }
    // Makes sure a country whose stations all have only a state still gets a country folder.
    for (const auto& [country, states] : stateOnly) {
        (void)byCountry[country];
    }

    TTreeMaker maker(entries);
    const TFolderId root = TTreeMaker::Root();

    // Captions of every city folder, for the region prefix rule.
    std::vector<std::string> cityCaptions;
    // Every city that gets a folder, in any country, feeds the clash test in regionCaption.
    for (const auto& [code, cities] : byCountry) {
        for (const auto& [city, list] : cities) {
            if (city >= 0) {
                cityCaptions.emplace_back(places[static_cast<std::size_t>(city)].City);
            }
        }
    }
    // A region whose caption starts with any city caption gets "State of" or "Province of" unless
    // it already has " of ". If a city folder is called "New York", the region "New York" becomes
    // "State of New York".
    auto regionCaption = [&](std::string_view code, std::string_view region) {
        std::string caption(region);
        const bool clashes =
            std::any_of(cityCaptions.begin(), cityCaptions.end(),
                        [&](const std::string& city) { return caption.starts_with(city); });
        if (clashes && caption.find(" of ") == std::string::npos) {
            caption = (code == "US" || code == "AU" ? "State of " : "Province of ") + caption;
        }
        return caption;
    };

    // The Countries folder exists only when some station has a country or is International.
    if (!byCountry.empty()) {
        const TFolderId countries = maker.Folder(root, kCountriesFolder);
        // Countries by name, "International" last.
        std::vector<std::pair<std::string, std::string>> countryOrder; // (sort key, code)
        // Countries are sorted by folded name, not by code. International is appended last with an
        // empty key.
        for (const auto& [code, cities] : byCountry) {
            if (!code.empty()) {
                countryOrder.emplace_back(FoldText(CountryName(code)), code);
            }
        }
        std::sort(countryOrder.begin(), countryOrder.end());
        if (byCountry.contains("")) {
            countryOrder.emplace_back("", "");
        }
        for (const auto& [key, code] : countryOrder) {
            auto& cities = byCountry[code];
            const TFolderId folder =
                maker.Folder(countries, code.empty() ? kInternationalFolder : CountryName(code));
            std::size_t cityCount = 0;
            bool allRegions = true;
            for (const auto& [city, list] : cities) {
                if (city >= 0) {
                    ++cityCount;
                    allRegions =
                        allRegions && !places[static_cast<std::size_t>(city)].Region.empty();
                }
            }
            // Region folders are used always for the three countries, and otherwise only for
            // countries with more than 25 cities that all have a region.
            const bool regions = UsesRegionsAlways(code) || (cityCount > 25 && allRegions);
            // region caption → (city caption sort key, city) and the stations with a state only.
            std::map<std::string, std::vector<std::pair<std::string, std::int32_t>>> regionCities;
            std::vector<std::pair<std::string, std::int32_t>> plainCities;
            // With regions on, a city without a region is still listed directly in the country
            // folder, after the region folders.
            for (const auto& [city, list] : cities) {
                if (city < 0) {
                    continue;
                }
                const TDirectoryPlace& place = places[static_cast<std::size_t>(city)];
                if (regions && !place.Region.empty()) {
                    regionCities[std::string(place.Region)].emplace_back(FoldText(place.City),
                                                                         city);
                } else {
                    plainCities.emplace_back(FoldText(place.City), city);
                }
            }
            std::map<std::string, const std::vector<std::uint32_t>*> regionStations;
            // State-only stations make their own region folder, even when no city of theirs was
            // found.
            if (const auto it = stateOnly.find(code); it != stateOnly.end()) {
                for (const auto& [state, list] : it->second) {
                    // A state the table knows under a longer caption ("State of California").
                    std::string caption = state;
                    if (const auto known = Places().ByCountry.find(code);
                        known != Places().ByCountry.end()) {
                        for (const std::uint32_t place : known->second) {
                            const std::string_view region = places[place].Region;
                            // A state matches a region caption exactly or by its ending, so
                            // "California" finds "State of California". The first matching place
                            // decides.
                            if (region == state || region.ends_with(" of " + state)) {
                                caption = region;
                                break;
                            }
                        }
                    }
                    // Creates the region entry, with no cities if need be, so the region folder is
                    // made below.
                    regionCities[caption];
                    regionStations[caption] = &list;
                }
            }
            // Region folders sorted by their caption without the "State of" prefix.
            std::vector<std::pair<std::string, std::string>> regionOrder;
            for (const auto& [region, list] : regionCities) {
                const std::size_t of = region.find(" of ");
                // " of " counts as a prefix only when it ends within the first words. "State of X"
                // sorts as "x", while a longer caption with " of " later on sorts as written.
                const bool prefixed = of != std::string::npos && of < 9;
                regionOrder.emplace_back(FoldText(prefixed ? region.substr(of + 4) : region),
                                         region);
            }
            std::sort(regionOrder.begin(), regionOrder.end());
            std::sort(plainCities.begin(), plainCities.end());
            // In each region, city folders come first, sorted by folded name, and then the
            // region's state-only stations.
            for (const auto& [regionKey, region] : regionOrder) {
                const TFolderId regionFolder = maker.Folder(folder, regionCaption(code, region));
                auto& list = regionCities[region];
                std::sort(list.begin(), list.end());
                for (const auto& [cityKey, city] : list) {
                    const TFolderId cityFolder =
                        maker.Folder(regionFolder, places[static_cast<std::size_t>(city)].City);
                    // A city's stations are split into letter folders when there are too many.
                    maker.Stations(cityFolder, cities[city]);
                }
                if (const auto it = regionStations.find(region); it != regionStations.end()) {
                    maker.Stations(regionFolder, *it->second);
                }
            }
            // Cities without a region follow the region folders, in folded-name order.
            for (const auto& [cityKey, city] : plainCities) {
                const TFolderId cityFolder =
                    maker.Folder(folder, places[static_cast<std::size_t>(city)].City);
                maker.Stations(cityFolder, cities[city]);
            }
            // Stations without a city sit directly in a country folder that has nothing else.
            // Otherwise they go into one "Other stations" folder, or into "Other stations
            // A–C"-style folders beside the cities when they are too many.
            if (const auto it = cities.find(-1); it != cities.end()) {
                if (maker.Empty(folder)) {
                    maker.Stations(folder, it->second);
                } else if (it->second.size() <= kMaxFolderEntries) {
                    maker.Stations(maker.Folder(folder, kOtherStationsFolder), it->second);
                } else {
                    // "Other stations A–C", … beside the city folders.
                    maker.Stations(folder, it->second, kOtherStationsFolder);
                }
            }
        }
    }
    // Top folders appear only when they have something in them, in the order Countries, Genres,
    // Decades, Languages.
    if (std::any_of(byGenre.begin(), byGenre.end(), [](const auto& l) { return !l.empty(); })) {
        const TFolderId genres = maker.Folder(root, kGenresFolder);
        for (std::size_t r = 0; r < rules.size(); ++r) {
            if (!byGenre[r].empty()) {
                maker.Stations(maker.Folder(genres, rules[r].Caption), byGenre[r]);
            }
        }
    }
    if (std::any_of(byDecade.begin(), byDecade.end(), [](const auto& l) { return !l.empty(); })) {
        const TFolderId decades = maker.Folder(root, kDecadesFolder);
        for (std::size_t d = 0; d < kDecadeCaptions.size(); ++d) {
            if (!byDecade[d].empty()) {
                maker.Stations(maker.Folder(decades, kDecadeCaptions[d]), byDecade[d]);
            }
        }
    }
    if (!byLanguage.empty()) {
        const TFolderId languages = maker.Folder(root, kLanguagesFolder);
        for (const auto& [caption, list] : byLanguage) {
            maker.Stations(maker.Folder(languages, caption), list);
        }
    }
    // The skeleton refers to entries, so the callback must use both before Make returns.
    onMade(maker, entries);
}

// Reads a reply file and writes the station database to target. Ok is set only when the reply was
// complete, enough stations were kept and the file was written; Error says which step failed.
TDirectoryDatabaseResult BuildDatabaseFromReply(const std::filesystem::path& reply,
                                                const std::filesystem::path& target) {
    TDirectoryDatabaseResult result;
    TDirectoryTreeBuilder builder;
    // Every station in the reply is offered to the builder; refused ones only change the counters.
    result.Reply = ReadDirectoryReplyFile(reply, [&](TDirectoryStation& station) {
        (void)builder.Add(station);
        return true;
    });
    // An incomplete or damaged reply stops here before anything is built, and the counters so far
    // are still returned.
    if (result.Reply.Status != TReplyStatus::rsComplete) {
        result.Error = reply.string() + ": " + std::string(ReplyStatusText(result.Reply.Status)) +
                       (result.Reply.Error.empty() ? "" : " (" + result.Reply.Error + ")");
        result.Stats = builder.Stats();
        return result;
    }
    // Building takes the entries; Stats is read afterwards so Stations and Duplicates are filled
    // in.
    const std::vector<std::uint8_t> bytes = builder.BuildBytes();
    result.Stats = builder.Stats();
    // Fewer than kMinDirectoryStations kept stations counts as no usable list, and target is left
    // as it was.
    if (result.Stats.Stations < kMinDirectoryStations) {
        result.Error = reply.string() + ": no usable station";
        return result;
    }
    // The bytes are handed to SaveFileAtomically; when it reports failure, Ok stays false.
    if (!SaveFileAtomically(
            target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        result.Error = target.string() + ": cannot write the file";
        return result;
    }
    result.Ok = true;
    return result;
}
