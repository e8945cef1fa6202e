// The reflection files of the Vulkan shader modules, bytes as read from a ".spv.json" file: a file
// the reader refuses leaves nothing behind, and one it accepts reads the same the second time.
#include <ShaderReflection.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ostringstream log;
    Nimbara::Vulkan::ShaderReflection reflection;
    const bool valid = reflection.LoadFromSource(text.c_str(), log);
    if (valid != reflection.IsValid())
        __builtin_trap();
    if (!valid && (!reflection.GetBlocks().empty() || !reflection.GetSamplers().empty()))
        __builtin_trap();
    if (valid) {
        const size_t blocks = reflection.GetBlocks().size();
        const size_t samplers = reflection.GetSamplers().size();
        if (!reflection.LoadFromSource(text.c_str(), log) || reflection.GetBlocks().size() != blocks ||
            reflection.GetSamplers().size() != samplers)
            __builtin_trap();
    }
    return 0;
}
