#include "core/USettings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

#include "core/UStrings.h"

namespace fs = std::filesystem;

namespace {

std::string WithDelimiter(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

fs::path ProgramFile() {
    std::error_code error;
    fs::path file = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : file;
}

std::mutex& ProgramDirLock() {
    static std::mutex lock;
    return lock;
}
std::string& ProgramDirOverride() {
    static std::string folder;
    return folder;
}

// Computed once: the record and the program file do not change while the program runs.
const std::string& AppSubfolder() {
    static const std::string subfolder =
        ApplicationSubfolder(GetVersionRecord(), ProgramFile().string());
    return subfolder;
}

std::string ConfigHome() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // Relative values are invalid by the XDG rules and ignored.
    if (configHome != nullptr && configHome[0] == '/') {
        return configHome;
    }
    return GetHomeDir() + "/.config";
}

bool IsConfinedName(const fs::path& name) {
    if (name.is_absolute() || name.has_root_name() || name.has_root_directory()) {
        return false;
    }
    return std::none_of(name.begin(), name.end(),
                        [](const fs::path& part) { return part == ".."; });
}

// Copies source to target unless target exists. The copy is made under a temporary name and
// linked into place, so neither a crash nor a file that appears meanwhile leaves a half-copied
// or overwritten target.
void CopyWithoutOverwrite(const fs::path& source, const fs::path& target) {
    std::error_code error;
    if (fs::exists(target, error)) {
        return;
    }
    std::string temp = target.string() + ".tmp-XXXXXX";
    const int descriptor = mkstemp(temp.data());
    if (descriptor < 0) {
        return;
    }
    close(descriptor);
    if (fs::copy_file(source, temp, fs::copy_options::overwrite_existing, error)) {
        (void)link(temp.c_str(), target.c_str());
    }
    fs::remove(temp, error);
}

std::unique_ptr<TIniFile>& SharedIni() {
    static std::unique_ptr<TIniFile> ini;
    return ini;
}
std::mutex& SharedIniLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

const TVersionRecord& GetVersionRecord() {
    static const TVersionRecord record{"Olvek", "Tunelark"};
    return record;
}

std::string ApplicationSubfolder(const std::optional<TVersionRecord>& record,
                                 std::string_view programFile) {
    if (record) {
        const std::string_view company = TrimBlanks(record->CompanyName);
        const std::string_view product = TrimBlanks(record->ProductName);
        if (!company.empty() && !product.empty()) {
            return std::string(company) + "/" + std::string(product);
        }
    }
    return fs::path(programFile).stem().string();
}

std::string GetProgramDir() {
    {
        std::lock_guard lock(ProgramDirLock());
        if (!ProgramDirOverride().empty()) {
            return WithDelimiter(ProgramDirOverride());
        }
    }
    return WithDelimiter(ProgramFile().parent_path().string());
}

void SetProgramDir(std::string_view folder) {
    std::lock_guard lock(ProgramDirLock());
    ProgramDirOverride() = folder;
}

std::string GetHomeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/tmp";
}

std::string GetConfigDir() {
    fs::path folder = fs::path(ConfigHome()) / AppSubfolder();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return WithDelimiter(folder.string());
}

std::string GetConfigFile(std::string_view name, bool copyDefaults) {
    const fs::path relative(name);
    if (!IsConfinedName(relative)) {
        return {};
    }
    const std::string configDir = GetConfigDir();
    const fs::path result = fs::path(configDir) / relative;
    std::error_code error;
    if (!copyDefaults || fs::exists(result, error)) {
        return result.string();
    }
    const fs::path targetFolder = result.parent_path();
    fs::create_directories(targetFolder, error);

    const fs::path sourceFolder = (fs::path(GetProgramDir()) / relative).parent_path();
    const std::string pattern = relative.filename().string();
    fs::directory_iterator entries(sourceFolder, error);
    if (error) {
        return result.string();
    }
    for (const fs::directory_entry& entry : entries) {
        std::error_code entryError;
        if (!entry.is_regular_file(entryError)) {
            continue;
        }
        const std::string fileName = entry.path().filename().string();
        if (fnmatch(pattern.c_str(), fileName.c_str(), FNM_PERIOD) == 0) {
            CopyWithoutOverwrite(entry.path(), targetFolder / fileName);
        }
    }
    return result.string();
}

TIniFile& GetIniFile() {
    std::lock_guard lock(SharedIniLock());
    auto& ini = SharedIni();
    if (!ini) {
        ini = std::make_unique<TIniFile>(GetConfigFile(kSettingsFileName, false));
    }
    return *ini;
}

void ReleaseIniFile() {
    std::lock_guard lock(SharedIniLock());
    auto& ini = SharedIni();
    if (ini) {
        (void)ini->UpdateFile();
        ini.reset();
    }
}

std::string ParseUserDirsMusic(std::string_view text, std::string_view home) {
    for (const std::string_view line : TLines(text)) {
        std::string_view entry = TrimBlanks(line);
        constexpr std::string_view kKey = "XDG_MUSIC_DIR=";
        if (!entry.starts_with(kKey)) {
            continue;
        }
        entry.remove_prefix(kKey.size());
        if (entry.size() < 2 || entry.front() != '"' || entry.back() != '"') {
            return {};
        }
        entry = entry.substr(1, entry.size() - 2);
        constexpr std::string_view kHome = "$HOME";
        if (entry.starts_with(kHome)) {
            entry.remove_prefix(kHome.size());
            if (!entry.empty() && entry.front() != '/') {
                return {};
            }
            return std::string(home) + std::string(entry);
        }
        if (entry.starts_with('/')) {
            return std::string(entry);
        }
        return {};
    }
    return {};
}

std::string GetMusicDir() {
    const std::string home = GetHomeDir();
    std::ifstream file(fs::path(ConfigHome()) / "user-dirs.dirs");
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        const std::string music = ParseUserDirsMusic(text.str(), home);
        if (!music.empty()) {
            return WithDelimiter(music);
        }
    }
    return WithDelimiter(home + "/Music");
}

TRect FitToScreen(TRect form, std::int32_t screenWidth, std::int32_t screenHeight) {
    form.Width = std::min(form.Width, screenWidth);
    form.Height = std::min(form.Height, screenHeight);
    if (form.Left < 0) {
        form.Left = 0;
    }
    if (form.Top < 0) {
        form.Top = 0;
    }
    if (form.Left > screenWidth) {
        form.Left = screenWidth - form.Width;
    }
    if (form.Top > screenHeight) {
        form.Top = screenHeight - form.Height;
    }
    return form;
}
