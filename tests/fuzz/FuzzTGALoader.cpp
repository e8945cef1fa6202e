// The library's TGA loader, then every luminance-alpha conversion of what it decoded.
#include "core/TGALoader.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NimbaraFuzz::MemoryLoader loader(data, size);
    Nimbara::TGALoader image;
    if (!image.Load("fuzz.tga", &loader))
        return 0;
    Nimbara::NbVector<unsigned char> texels;
    Nimbara::ConvertWispImage(image, texels);
    Nimbara::ConvertStratusPuffImage(image, texels);
    Nimbara::ConvertAtlasImage(image, true, texels);
    Nimbara::ConvertAtlasImage(image, false, texels);
    return 0;
}
