/*
 * Copies a whole file from the host's loader into the caller's vector and hands the loader's
 * buffer back whether or not the read succeeded.
 */
#include "ResourceFiles.h"

#include <Nimbara/ResourceLoader.h>

namespace Nimbara {
namespace Vulkan {

bool ResourceFiles::Read(const std::string& path, std::vector<char>& bytes) const
{
    bytes.clear();
    if (!loader)
        return false;
    char* buffer = nullptr;
    unsigned int size = 0;
    if (!loader->LoadResource(path.c_str(), buffer, size, false)) {
        loader->FreeResource(buffer);
        return false;
    }
    if (buffer && size > 0)
        bytes.assign(buffer, buffer + size);
    loader->FreeResource(buffer);
    return true;
}

std::string ResourceFiles::ReadText(const std::string& path) const
{
    std::vector<char> bytes;
    // The result can be ignored: Read clears the bytes before anything can fail, so a failed read
    // gives empty text.
    Read(path, bytes);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace Vulkan
}  // namespace Nimbara
