// The settings file reader: any bytes load, and what is saved reads back the same.

#include "FuzzTempFile.h"
#include "core/UIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = FuzzInputFile(".ini");
    WriteFuzzInput(path, {data, size});
    std::string text;
    {
        const TIniFile ini(path, '.');
        for (const std::string& section : ini.ReadSections()) {
            for (const std::string& key : ini.ReadSection(section)) {
                (void)ini.ReadString(section, key, "");
                (void)ini.ReadInteger(section, key, 0);
                (void)ini.ReadFloat(section, key, 0);
                (void)ini.ReadBool(section, key, false);
            }
        }
        text = ini.ToText();
    }
    WriteFuzzInput(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    const TIniFile again(path, '.');
    if (again.ToText() != text) {
        __builtin_trap(); // a saved file must read back as it was
    }
    return 0;
}
