// XML station import: any file either gives a tree or raises EXmlImportError.

#include "FuzzTempFile.h"
#include "directory/UVirtualTree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = FuzzInputFile(".xml");
    WriteFuzzInput(path, {data, size});
    TVirtualTree tree("Station");
    try {
        tree.ImportFromXML(path);
    } catch (const EXmlImportError&) {
        return 0;
    }
    (void)tree.SaveToBytes();
    return 0;
}
