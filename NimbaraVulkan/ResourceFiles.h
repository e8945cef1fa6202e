// Whole files read through the host's ResourceLoader: the bytes are copied and the loader's buffer
// handed back at once, so callers never hold the loader's memory.
#pragma once

#include <string>
#include <vector>

namespace Nimbara {
class ResourceLoader;

namespace Vulkan {

class ResourceFiles
{
public:
    explicit ResourceFiles(ResourceLoader* resourceLoader) : loader(resourceLoader) {}

    // The bytes of `path` (without a terminating zero). False, `bytes` empty, without a loader or
    // when the loader cannot read the file.
    bool Read(const std::string& path, std::vector<char>& bytes) const;
    // The file as text; empty when it cannot be read.
    std::string ReadText(const std::string& path) const;

    ResourceLoader* GetLoader() const { return loader; }

private:
    ResourceLoader* loader;
};

}  // namespace Vulkan
}  // namespace Nimbara
