// tunelark-db: converts, inspects and searches station database files.
//
// Built twice from this file: tunelark-db-gen (without --builtin; it converts the shipped XML
// at build time, before the built-in database exists) and tunelark-db.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/UAtomicFile.h"
#include "directory/UDirectoryTree.h"
#include "directory/UNetworkStreams.h"
#include "directory/UStationDatabase.h"
#include "directory/UVirtualTree.h"

#ifndef TUNELARK_DB_NO_BUILTIN
#include "core/UResources.h"
#endif

namespace {

// The program's allocations come from one arena of transparent huge pages: loading a large
// database makes a few hundred thousand small nodes and strings, and a page fault for every
// 4 KiB of them costs more than the parsing. Nothing from the arena is given back (the
// program ends with _Exit); past its size, allocations go to malloc as usual.
constexpr std::size_t kArenaBytes = std::size_t{1} << 30;
// Every arena block is rounded up to a multiple of this, so each block starts at the strictest
// fundamental alignment, as operator new must give. The mask arithmetic in operator new needs it
// to be a power of two, which alignof values are.
constexpr std::size_t kArenaAlign = alignof(std::max_align_t);

// Base is the start of the mapping and stays null when mmap failed. Used is the bump offset of the
// next free byte; it is atomic so that threads allocating at the same moment get disjoint ranges.
struct TArena {
    char* Base = nullptr;
    // Used only grows. Once it passes kArenaBytes, every later arena attempt fails its bound check
    // and goes to malloc.
    std::atomic<std::size_t> Used{0};
};

TArena& Arena() {
    static TArena arena;
    // The static local is initialised once, on the first call, and thread-safely by the language
    // rules. Because operator new calls Arena, the program's first allocation maps the region. A
    // failed mmap leaves Base null, so every allocation falls back to malloc.
    static const bool mapped = [] {
        // MAP_NORESERVE reserves 1 GiB of address space without committing memory; a page is
        // backed only when it is first touched.
        void* data = ::mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (data != MAP_FAILED) {
            ::madvise(data, kArenaBytes, MADV_HUGEPAGE);
            arena.Base = static_cast<char*>(data);
        }
        return true;
    }();
    (void)mapped;
    return arena;
}

// Tells operator delete which pointers came from the arena: those from Base up to Base plus
// kArenaBytes. With no arena, nothing is in it, and every pointer goes to free.
bool InArena(const void* pointer) {
    const TArena& arena = Arena();
    const auto* byte = static_cast<const char*>(pointer);
    return arena.Base != nullptr && byte >= arena.Base && byte < arena.Base + kArenaBytes;
}

// Stands in for the DB argument of export, stats, search and list; LoadDatabaseArgument compares
// each DB argument against it.
constexpr std::string_view kBuiltinArgument = "--builtin";

// Exit codes: 0 success, 1 bad input (file, database, XML), 2 wrong usage.
constexpr int kExitBadInput = 1;
// Main returns this for EUsageError. It returns kExitBadInput for EBadInput and for any other
// std::exception.
constexpr int kExitUsage = 2;

// Thrown for a wrong command line: no or unknown command, a wrong argument count, a non-numeric
// FOLDER-ID, or --builtin in a build without it.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown for a missing or damaged input, an unknown node id, or a file that could not be written.
class EBadInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void PrintHelp(std::ostream& out) {
    out << "Usage: tunelark-db COMMAND ARGUMENTS\n"
           "\n"
           "Commands:\n"
           "  import SOURCE OUT.db      convert an XML station file, or an .m3u/.pls/.asx/.xspf\n"
           "                            playlist (imported as one folder of stations), to a\n"
           "                            database\n"
           "  directory REPLY.json OUT.db\n"
           "                            build a database from a saved station list of the\n"
           "                            community directory (the reply of /json/stations)\n"
           "  export DB OUT.xml         write a database as XML that import reads back\n"
           "  stats DB                  count nodes, folders and stations, and the depth\n"
           "  search DB PHRASE          list the stations whose name contains PHRASE (any case)\n"
           "  list DB [FOLDER-ID]       list a folder (the root by default) with the node ids\n"
           "  --help                    show this text\n"
           "\n"
#ifndef TUNELARK_DB_NO_BUILTIN
           "DB is a database file, or --builtin for the database inside the program.\n"
#else
           "DB is a database file.\n"
#endif
           "Exit status: 0 on success, 1 for a missing or damaged input, 2 for wrong usage.\n";
}

// The trees and file mappings a command read stay until the process ends: the program leaves
// through _Exit, so the hundred thousand strings of a large database are never freed one by one.
void KeepUntilExit(std::shared_ptr<IVirtualTree> tree) {
    // Made with new and never deleted, so the vector's destructor never runs and none of the trees
    // it holds is released.
    static auto* kept = new std::vector<std::shared_ptr<IVirtualTree>>();
    kept->push_back(std::move(tree));
}

// The bytes of a regular, non-empty file mapped read-only (never unmapped, see KeepUntilExit);
// empty when it cannot be mapped, and the caller reads the file instead.
std::span<const std::uint8_t> MapFile(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    struct stat info {};
    void* data = MAP_FAILED;
    // Only a regular file larger than zero bytes is mapped. A zero-length mmap fails, and pipes or
    // devices have no usable size, so these cases fall back to ReadWholeFile in the caller.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        // MAP_POPULATE faults all pages in up front instead of one at a time while the loader
        // reads.
        data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                      MAP_PRIVATE | MAP_POPULATE, fd, 0);
    }
    ::close(fd);
    // The descriptor closed above leaves the mapping valid. Only a skipped or failed mmap returns
    // the empty span.
    if (data == MAP_FAILED) {
        return {};
    }
    return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(info.st_size)};
}

// Tries the sources in this order: the built-in resource for --builtin, a memory mapping of the
// file, then the whole file read into a string. Every source ends in the same status check, and
// anything but lsComplete throws EBadInput naming the source.
std::shared_ptr<IVirtualTree> LoadDatabaseArgument(std::string_view argument) {
    auto tree = std::make_shared<TVirtualTree>(kStationRootCaption);
    TLoadStatus status = TLoadStatus::lsComplete;
    std::string name(argument);
    if (argument == kBuiltinArgument) {
#ifndef TUNELARK_DB_NO_BUILTIN
        // Error messages show this readable name instead of the literal argument.
        name = "the built-in database";
        status = tree->LoadFromStream(GetResource("Radio"));
#else
        throw EUsageError("--builtin is not available in this build");
#endif
    } else if (const auto mapped = MapFile(name); !mapped.empty()) {
        status = tree->LoadFromStream(mapped);
    } else {
        std::string bytes;
        try {
            bytes = ReadWholeFile(std::filesystem::path(name));
        } catch (const EStationImportError& e) {
            throw EBadInput(e.what());
        }
        status = tree->LoadFromStream(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    // The tree is kept before the status check, so a partly loaded tree is not released when the
    // exception below leaves.
    KeepUntilExit(tree);
    if (status != TLoadStatus::lsComplete) {
        throw EBadInput(name + ": damaged station database (" +
                        std::string(LoadStatusText(status)) + ")");
    }
    return tree;
}

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    // Written beside the target and renamed, so a failure never leaves half a file behind.
    if (!SaveFileAtomically(file, bytes)) {
        throw EBadInput(file.string() + ": cannot write the file");
    }
}

// args includes the command word, so the counts do too: import needs 3 for "import SOURCE OUT.db".
// args.front() has an element here because Run throws on an empty list before dispatching.
void RequireArguments(const std::vector<std::string_view>& args, std::size_t min, std::size_t max) {
    if (args.size() < min || args.size() > max) {
        throw EUsageError("wrong number of arguments for '" + std::string(args.front()) +
                          "' (see --help)");
    }
}

int CommandImport(const std::vector<std::string_view>& args) {
    RequireArguments(args, 3, 3);
    std::shared_ptr<IVirtualTree> tree;
    // Both import error types become EBadInput, exit status 1.
    try {
        tree = ImportStationFile(std::filesystem::path(std::string(args[1])));
    } catch (const EXmlImportError& e) {
        throw EBadInput(e.what());
    } catch (const EStationImportError& e) {
        throw EBadInput(e.what());
    }
    const std::vector<std::uint8_t> bytes = tree->SaveToBytes();
    WriteFile(std::filesystem::path(std::string(args[2])),
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Counted after the write, so a failed write throws before any summary is printed.
    const TTreeStats stats = ComputeTreeStats(*tree->Root());
    std::cout << "Imported " << stats.Nodes << " nodes (" << stats.Stations << " stations) into "
              << args[2] << "\n";
    return 0;
}

// BuildDatabaseFromReply reads the reply and writes OUT.db itself. This function only turns a
// failed result into EBadInput and prints the counters.
int CommandDirectory(const std::vector<std::string_view>& args) {
    RequireArguments(args, 3, 3);
    const TDirectoryDatabaseResult result = BuildDatabaseFromReply(
        std::filesystem::path(std::string(args[1])), std::filesystem::path(std::string(args[2])));
    if (!result.Ok) {
        throw EBadInput(result.Error);
    }
    const TDirectoryBuildStats& stats = result.Stats;
    std::cout << "Read " << stats.Read << " stations; kept " << stats.Stations << " ("
              << stats.WithCity << " in a city, " << stats.WithGenre << " with a genre, "
              << stats.WithLanguage << " with a language); dropped " << stats.NotWorking
              << " not working, " << stats.BadUrl << " with a bad address, " << stats.BadName
              << " with a bad name, " << stats.Duplicates << " repeated addresses\n";
    // The newest-change line appears only when the result carries one.
    if (!stats.NewestChange.empty()) {
        std::cout << "Newest change: " << stats.NewestChange << "\n";
    }
    return 0;
}

int CommandExport(const std::vector<std::string_view>& args) {
    RequireArguments(args, 3, 3);
    const auto tree = LoadDatabaseArgument(args[1]);
    WriteFile(std::filesystem::path(std::string(args[2])), ExportTreeToXml(*tree));
    return 0;
}

int CommandStats(const std::vector<std::string_view>& args) {
    RequireArguments(args, 2, 2);
    const auto tree = LoadDatabaseArgument(args[1]);
    const TTreeStats stats = ComputeTreeStats(*tree->Root());
    std::cout << "root: " << tree->Root()->Caption << "\n"
              << "nodes: " << stats.Nodes << "\n"
              << "folders: " << stats.Folders << "\n"
              << "stations: " << stats.Stations << "\n"
              << "depth: " << stats.Depth << "\n";
    return 0;
}

int CommandSearch(const std::vector<std::string_view>& args) {
    RequireArguments(args, 3, 3);
    const auto tree = LoadDatabaseArgument(args[1]);
    // Matches go to stdout, tab-separated, and the count goes to stderr, so piping the output does
    // not mix the count into the list.
    const auto found = SearchStations(*tree->Root(), args[2], TDBPlaylist::kDefaultShoutcastHost);
    for (const TNetworkItem& item : found) {
        std::cout << item.Caption << "\t" << item.Url << "\t" << item.Description << "\n";
    }
    std::cerr << found.size() << " stations found\n";
    return 0;
}

int CommandList(const std::vector<std::string_view>& args) {
    RequireArguments(args, 2, 3);
    const auto tree = LoadDatabaseArgument(args[1]);
    PVirtualNode folder = tree->Root();
    if (args.size() == 3) {
        std::int32_t id = 0;
        const std::string text(args[2]);
        std::size_t used = 0;
        try {
            // std::stoi throws invalid_argument or out_of_range, and both set used to 0. used must
            // then cover the whole text: "12" passes, while "12x" stops after 2 of 3 characters
            // and is a usage error.
            id = std::stoi(text, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != text.size()) {
            throw EUsageError("FOLDER-ID must be a number: " + text);
        }
        // A well-formed id that names no node counts as bad input (exit 1), not wrong usage.
        folder = tree->Find(id);
        if (folder == nullptr) {
            throw EBadInput("no node with id " + text);
        }
    }
    std::cout << folder->id << "\t" << folder->Caption << "\n";
    for (const auto& child : folder->ChildNodes) {
        // A folder line shows its child count. A station line shows the address and description,
        // and the frequency only when it is not zero.
        if (child->IsFolder()) {
            std::cout << "  " << child->id << "\tfolder\t" << child->Caption << "\t("
                      << child->ChildNodes.size() << " entries)\n";
        } else {
            std::cout << "  " << child->id << "\tstation\t" << child->Caption << "\t" << child->Url
                      << "\t" << child->Description;
            if (child->Frequency != 0) {
                std::cout << "\t" << child->Frequency << " Hz";
            }
            std::cout << "\n";
        }
    }
    return 0;
}

// Dispatches on the first argument and passes each command the whole list, command word included.
// Help prints to stdout in any of three spellings and exits 0.
int Run(const std::vector<std::string_view>& args) {
    if (args.empty()) {
        throw EUsageError("no command given (see --help)");
    }
    const std::string_view command = args.front();
    if (command == "--help" || command == "-h" || command == "help") {
        PrintHelp(std::cout);
        return 0;
    }
    if (command == "import") {
        return CommandImport(args);
    }
    if (command == "directory") {
        return CommandDirectory(args);
    }
    if (command == "export") {
        return CommandExport(args);
    }
    if (command == "stats") {
        return CommandStats(args);
    }
    if (command == "search") {
        return CommandSearch(args);
    }
    if (command == "list") {
        return CommandList(args);
    }
    throw EUsageError("unknown command '" + std::string(command) + "' (see --help)");
}

// The string_views point into argv, which lives as long as the process. Exceptions not derived
// from std::exception are not caught here.
int Main(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    try {
        return Run(args);
    } catch (const EUsageError& e) {
        std::cerr << "tunelark-db: " << e.what() << "\n";
        return kExitUsage;
    } catch (const EBadInput& e) {
        std::cerr << "tunelark-db: " << e.what() << "\n";
        return kExitBadInput;
    } catch (const std::exception& e) {
        std::cerr << "tunelark-db: " << e.what() << "\n";
        return kExitBadInput;
    }
}

} // namespace

// The replaced allocation functions themselves hand what the arena cannot hold to malloc and
// free, which the compiler would take for a mismatched pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    // Global operator new bumps blocks out of the arena. The size is raised to at least 1 and
    // rounded up to kArenaAlign: with an alignment of 16, 20 bytes become (20 + 15) & ~15 = 32,
    // and 0 bytes become 16, so every call returns a distinct pointer.
    TArena& arena = Arena();
    const std::size_t rounded =
        (std::max<std::size_t>(size, 1) + kArenaAlign - 1) & ~(kArenaAlign - 1);
    // A request larger than the whole arena goes straight to malloc.
    if (arena.Base != nullptr && rounded <= kArenaBytes) {
        // The range is reserved even when it does not fit. Example: with Used at 1 GiB minus 16, a
        // 32-byte request fails the check below, Used moves past the end, and from then on every
        // allocation, however small, goes to malloc.
        const std::size_t at = arena.Used.fetch_add(rounded);
        if (at + rounded <= kArenaBytes) {
            return arena.Base + at;
        }
    }
    // At least one byte is requested, so a zero-size request still gets its own pointer; if malloc
    // fails, bad_alloc is thrown as operator new requires.
    if (void* block = std::malloc(std::max<std::size_t>(size, 1))) {
        return block;
    }
    throw std::bad_alloc();
}

// Arena blocks are never freed one by one; only malloc blocks go to free. A null pointer is
// ignored.
void operator delete(void* pointer) noexcept {
    if (pointer != nullptr && !InArena(pointer)) {
        std::free(pointer);
    }
}

// The sized form ignores the size and takes the same path, so both forms of delete treat arena and
// malloc blocks alike.
void operator delete(void* pointer, std::size_t /*size*/) noexcept {
    operator delete(pointer);
}

#pragma GCC diagnostic pop

// _Exit runs no static destructors or atexit handlers and flushes no streams. That is why both
// iostreams and every C stream are flushed first, and why the kept trees and the arena are never
// torn down.
int main(int argc, char** argv) {
    const int code = Main(argc, argv);
    // Every file was written and closed by its command; what is left is output and memory.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}
