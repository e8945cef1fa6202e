// Little-endian fields of saved records, written into and read from byte strings, for tests that
// build records by hand or look into the bytes a layer or cloud wrote. Every offset is checked
// (std::string::at), so a record shorter than a test expects throws instead of reading past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace NimbaraTest {

inline void AppendLittleEndian(std::string& bytes, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}
inline void AppendInt32(std::string& bytes, std::int32_t value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    AppendLittleEndian(bytes, bits, 4);
}
inline void AppendInt64(std::string& bytes, std::int64_t value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    AppendLittleEndian(bytes, bits, 8);
}

inline void PutAt(std::string& bytes, std::size_t offset, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<char>(value >> (8 * i) & 0xFF);
}
inline void PutInt32At(std::string& bytes, std::size_t offset, std::int32_t value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    PutAt(bytes, offset, bits, 4);
}
inline void PutDoubleAt(std::string& bytes, std::size_t offset, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    PutAt(bytes, offset, bits, 8);
}
inline void PutFloatAt(std::string& bytes, std::size_t offset, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    PutAt(bytes, offset, bits, 4);
}

inline std::uint64_t BytesAt(const std::string& bytes, std::size_t offset, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i)));
    return value;
}
inline std::int32_t Int32At(const std::string& bytes, std::size_t offset)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(BytesAt(bytes, offset, 4));
    std::int32_t value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}
inline double DoubleAt(const std::string& bytes, std::size_t offset)
{
    const std::uint64_t bits = BytesAt(bytes, offset, 8);
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}
inline float FloatAt(const std::string& bytes, std::size_t offset)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(BytesAt(bytes, offset, 4));
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

}  // namespace NimbaraTest
