// The variable maps of precompiled shaders, bytes as read from a ".cso.vars" file: a map the parser
// accepts keeps every variable inside its constant buffer.
#include "D3D11_1Renderer.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Nimbara::D3D11::VariableMap map;
    std::string error;
    if (Nimbara::D3D11::ParseVariableMap(data, size, map, error)) {
        for (const auto& variable : map.variables) {
            if (variable.size <= 0 || variable.offset < 0 ||
                static_cast<int64_t>(variable.offset) + variable.size > map.bufferSize)
                __builtin_trap();
        }
    }
    return 0;
}
