// Little-endian fields of the binary cloud formats, packed into and unpacked from byte buffers, and
// a read-only stream over bytes already in memory. Records are read whole into a buffer before any
// field is taken, so a record cut short changes nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>

namespace Nimbara {
namespace CloudRecordBytes {

inline std::uint64_t GetUnsigned(const unsigned char* in, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | in[i];
    return value;
}

inline std::int32_t GetInt32(const unsigned char* in)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(GetUnsigned(in, 4));
    std::int32_t value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

inline std::int64_t GetInt64(const unsigned char* in)
{
    const std::uint64_t bits = GetUnsigned(in, 8);
    std::int64_t value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

inline float GetFloat(const unsigned char* in)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(GetUnsigned(in, 4));
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

inline double GetDouble(const unsigned char* in)
{
    const std::uint64_t bits = GetUnsigned(in, 8);
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

inline void PutUnsigned(unsigned char* out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i) & 0xFF);
}

inline void PutInt32(unsigned char* out, std::int32_t value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutUnsigned(out, bits, 4);
}

inline void PutFloat(unsigned char* out, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutUnsigned(out, bits, 4);
}

inline void PutDouble(unsigned char* out, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutUnsigned(out, bits, 8);
}

// Reads exactly `count` bytes; false (the stream failed) when it ends first.
inline bool ReadExactly(std::istream& stream, unsigned char* buffer, std::size_t count)
{
    stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(stream.gcount()) == count && !stream.fail();
}

// An input stream over `size` bytes that outlive it; nothing is copied.
class MemoryStream : public std::istream
{
public:
    MemoryStream(const unsigned char* data, std::size_t size) : std::istream(nullptr)
    {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        buffer.Set(begin, begin + size);
        rdbuf(&buffer);
    }

private:
    class Buffer : public std::streambuf
    {
    public:
        void Set(char* begin, char* end) { setg(begin, begin, end); }
    };
    Buffer buffer;
};

}  // namespace CloudRecordBytes
}  // namespace Nimbara
