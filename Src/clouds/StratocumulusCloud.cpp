#include "clouds/StratocumulusCloud.h"

#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>

namespace Nimbara {

namespace {

// Doubles are written byte by byte, little-endian binary64, so a record is the same on any host.
void PutDouble(std::ostream& stream, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 8; ++i)
        stream.put(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

bool GetDouble(std::istream& stream, double& value)
{
    unsigned char bytes[8] = {};
    if (!stream.read(reinterpret_cast<char*>(bytes), 8))
        return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    std::memcpy(&value, &bits, sizeof(value));
    return true;
}

void PutVector(std::ostream& stream, const Vector3& v)
{
    PutDouble(stream, v.x);
    PutDouble(stream, v.y);
    PutDouble(stream, v.z);
}

bool GetVector(std::istream& stream, Vector3& v)
{
    return GetDouble(stream, v.x) && GetDouble(stream, v.y) && GetDouble(stream, v.z);
}

}  // namespace

StratocumulusCloud::StratocumulusCloud(CloudLayer* owner, double random) : Cloud(owner, random) {}

StratocumulusCloud::~StratocumulusCloud() = default;

void StratocumulusCloud::DrawBlendedObject(Atmosphere*, Camera*, Camera*, const BillboardMatrix*, const CameraPosition*,
                                           int, ThreadCameraStreamData*)
{
}

bool StratocumulusCloud::Cull(Camera*, ThreadCameraStreamData*)
{
    return true;
}

bool StratocumulusCloud::Draw(int, const Vector3&, const Vector3&, const Color&, bool, const Sky*, bool, Camera*,
                              ThreadCameraStreamData*)
{
    return true;
}

bool StratocumulusCloud::Update(unsigned long, bool, RandomNumberGenerator*, BillboardBufferProvider*,
                                ThreadCameraStreamData*)
{
    return false;
}

void StratocumulusCloud::GetSize(double& w, double& d, double& h)
{
    w = width;
    d = depth;
    h = height;
}

void StratocumulusCloud::SetSize(double w, double d, double h)
{
    width = w;
    depth = d;
    height = h;
}

bool StratocumulusCloud::Serialize(std::ostream& stream, ThreadCameraStreamData* context)
{
    PutVector(stream, GetWorldPosition(context));
    PutDouble(stream, width);
    PutDouble(stream, height);
    PutDouble(stream, depth);
    PutVector(stream, GetLocalOffset());
    return true;
}

bool StratocumulusCloud::Unserialize(std::istream& stream, ThreadCameraStreamData*)
{
    Vector3 position, offset;
    double w = 0, h = 0, d = 0;
    if (!GetVector(stream, position) || !GetDouble(stream, w) || !GetDouble(stream, h) || !GetDouble(stream, d) ||
        !GetVector(stream, offset))
        return false;
    SetWorldPosition(position);
    width = w;
    height = h;
    depth = d;
    SetLocalOffset(offset);
    return true;
}

}  // namespace Nimbara
