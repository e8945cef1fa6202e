// Little-endian fields of the binary layer and cloud records, written to and read from a stream
// byte by byte, so that a record is the same on any host. Each reader returns false, leaving
// `value` alone, when the stream ends before the field does.
#pragma once

#include <Nimbara/Vector3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <istream>
#include <ostream>

namespace Nimbara {
namespace CloudStreamFields {

inline void PutUnsigned(std::ostream& stream, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        stream.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void PutInt32(std::ostream& stream, std::int32_t value)
{
    PutUnsigned(stream, static_cast<std::uint32_t>(value), 4);
}

inline void PutUInt32(std::ostream& stream, std::uint32_t value)
{
    PutUnsigned(stream, value, 4);
}

inline void PutFloat(std::ostream& stream, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutUnsigned(stream, bits, 4);
}

inline void PutDouble(std::ostream& stream, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutUnsigned(stream, bits, 8);
}

inline void PutVector(std::ostream& stream, const Vector3& v)
{
    PutDouble(stream, v.x);
    PutDouble(stream, v.y);
    PutDouble(stream, v.z);
}

inline void PutBool(std::ostream& stream, bool value)
{
    stream.put(value ? 1 : 0);
}

inline bool GetUnsigned(std::istream& stream, std::uint64_t& value, int bytes)
{
    unsigned char buffer[8] = {};
    if (!stream.read(reinterpret_cast<char*>(buffer), bytes))
        return false;
    std::uint64_t result = 0;
    for (int i = 0; i < bytes; ++i)
        result |= static_cast<std::uint64_t>(buffer[i]) << (8 * i);
    value = result;
    return true;
}

// The four bytes of a 32-bit field taken as `T` (std::int32_t or float).
template <typename T> bool GetBits32(std::istream& stream, T& value)
{
    static_assert(sizeof(T) == 4, "a 32-bit field");
    std::uint64_t raw = 0;
    if (!GetUnsigned(stream, raw, 4))
        return false;
    const std::uint32_t bits = static_cast<std::uint32_t>(raw);
    std::memcpy(&value, &bits, sizeof(value));
    return true;
}

inline bool GetInt32(std::istream& stream, std::int32_t& value)
{
    return GetBits32(stream, value);
}

inline bool GetFloat(std::istream& stream, float& value)
{
    return GetBits32(stream, value);
}

inline bool GetDouble(std::istream& stream, double& value)
{
    std::uint64_t bits = 0;
    if (!GetUnsigned(stream, bits, 8))
        return false;
    std::memcpy(&value, &bits, sizeof(value));
    return true;
}

// A vector read part-way keeps the components read before the stream ended.
inline bool GetVector(std::istream& stream, Vector3& v)
{
    return GetDouble(stream, v.x) && GetDouble(stream, v.y) && GetDouble(stream, v.z);
}

// Any non-zero byte reads as true.
inline bool GetBool(std::istream& stream, bool& value)
{
    std::uint64_t raw = 0;
    if (!GetUnsigned(stream, raw, 1))
        return false;
    value = raw != 0;
    return true;
}

// True when none of `values` is a NaN or an infinity. Readers refuse a record that holds one: a
// non-finite place, size or colour would carry into every frame drawn after it.
inline bool AllFinite(std::initializer_list<double> values)
{
    for (double value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

inline bool AllFinite(const Vector3& v)
{
    return AllFinite({v.x, v.y, v.z});
}

}  // namespace CloudStreamFields
}  // namespace Nimbara
