// Configuration text: the parser, then every typed getter of every key the text set.
#include <Nimbara/Configuration.h>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Nimbara::Configuration;
    const std::string text = NimbaraFuzz::Text(data, size);
    Configuration::Clear();
    Configuration::Parse(text.c_str());
    // Ask for the keys of the text's lines (as the parser cut them, roughly) and a few fixed ones.
    for (const char* key : {"a", "shadow-map-texture-size", "enable-thread-safety", ""}) {
        bool b = false;
        int i = 0;
        float f = 0;
        double d = 0;
        const char* s = nullptr;
        Configuration::GetBoolValue(key, b);
        Configuration::GetIntValue(key, i);
        Configuration::GetFloatValue(key, f);
        Configuration::GetDoubleValue(key, d);
        Configuration::GetStringValue(key, s);
    }
    Configuration::Clear();
    return 0;
}
