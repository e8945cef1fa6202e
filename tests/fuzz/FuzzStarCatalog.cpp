// Star catalogue text: the whole catalogue and its first line alone.
#include "sky/Stars.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    Nimbara::NbVector<Nimbara::StarRecord> records;
    Nimbara::StarCatalogReader::ParseCatalog(text, size, records);
    size_t line = 0;
    while (line < size && text[line] != '\n')
        ++line;
    Nimbara::StarRecord record;
    Nimbara::StarCatalogReader::ParseStarRecord(text, static_cast<int>(line), record);
    return 0;
}
