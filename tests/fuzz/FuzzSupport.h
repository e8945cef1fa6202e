// What the fuzz targets share: a resource loader that serves bytes from memory, an atmosphere on
// the recording fake renderer for the readers that need one, and the small readers of fuzz bytes.
//
// Every target is a libFuzzer entry point (LLVMFuzzerTestOneInput) over one reader of outside
// bytes; a target that needs an atmosphere makes it once in LLVMFuzzerInitialize:
//
//     extern "C" int LLVMFuzzerInitialize(int*, char***) { NimbaraFuzz::StartAtmosphere(); return 0; }
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Atmosphere.h>
#include <Nimbara/ResourceLoader.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace NimbaraFuzz {

// Serves `bytes` under every name (exactly those bytes, so that a read past them is caught).
class MemoryLoader : public Nimbara::ResourceLoader
{
public:
    MemoryLoader(const uint8_t* data, size_t size) : bytes(data), length(size) {}
    bool LoadResource(const char*, char*& buffer, unsigned int& size, bool nullTerminate) override
    {
        const size_t total = length + (nullTerminate ? 1 : 0);
        buffer = static_cast<char*>(Nimbara::Allocator::Current()->alloc(total ? total : 1));
        if (!buffer)
            return false;
        if (length)
            std::memcpy(buffer, bytes, length);
        if (nullTerminate)
            buffer[length] = 0;
        size = static_cast<unsigned int>(length);
        return true;
    }

private:
    const uint8_t* bytes;
    size_t length;
};

// The atmosphere of the targets that need one: renderer type 5 on the recording fake, in a
// resource folder of links to the built resource folder's files (the shipped configuration, the
// textures) beside the fake renderer libraries. Made on the first call; lives until the process
// ends. The fake's call log is emptied by ForgetCalls, so that it does not grow without end.
Nimbara::Atmosphere& StartAtmosphere(const char* extraConfig = nullptr);
void ForgetCalls();

// The bytes as a string.
inline std::string Text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Takes values off the front of the fuzz bytes; past the end every value is 0.
class ByteReader
{
public:
    ByteReader(const uint8_t* data, size_t size) : at(data), end(data + size) {}
    template <typename T> T Take()
    {
        T value{};
        const size_t n = static_cast<size_t>(end - at) < sizeof(T) ? static_cast<size_t>(end - at) : sizeof(T);
        std::memcpy(&value, at, n);
        at += n;
        return value;
    }
    const uint8_t* Rest() const { return at; }
    size_t Left() const { return static_cast<size_t>(end - at); }

private:
    const uint8_t* at;
    const uint8_t* end;
};

}  // namespace NimbaraFuzz
