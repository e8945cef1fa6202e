// An output stream that discards everything written to it: where messages below the device's log
// threshold go (Device::GetLogStream).
#pragma once

#include <ostream>
#include <streambuf>

namespace Nimbara {
namespace Vulkan {

class NullStream : public std::ostream
{
public:
    class NullBuffer : public std::streambuf
    {
    protected:
        int_type overflow(int_type c) override { return c; }
    };

    NullStream();
    virtual ~NullStream();

    // The process-wide instance, made on first use.
    static NullStream& Get();

private:
    NullBuffer buffer;
};

}  // namespace Vulkan
}  // namespace Nimbara
