/*
 * Sets up the shared discarding stream; its buffer is attached in the constructor body because the
 * ostream base is constructed before that member.
 */
#include "NullStream.h"

namespace Nimbara {
namespace Vulkan {

NullStream::NullStream() : std::ostream(nullptr)
{
    rdbuf(&buffer);
}

NullStream::~NullStream() = default;

NullStream& NullStream::Get()
{
    static NullStream stream;
    return stream;
}

}  // namespace Vulkan
}  // namespace Nimbara
