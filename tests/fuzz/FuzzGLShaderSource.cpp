// The OpenGL renderer library's shader source splitting and shader file names from a core name.
#include "Shader.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = NimbaraFuzz::Text(data, size);
    Nimbara::Shader::Split(text.c_str());
    // Core names are short: the first line.
    Nimbara::Shader::DeriveFileNames(text.substr(0, text.find('\n')).c_str());
    return 0;
}
