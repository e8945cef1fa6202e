/*
 * Stores a cloud's three extents and carries them, with the base class's world position and local
 * offset, to and from a binary stream. The drawing, culling and update overrides ignore their
 * arguments and return constants. Serialize and Unserialize share one fixed field order with no
 * tag or version, so a change to one needs the same change in the other.
 */
#include "clouds/StratocumulusCloud.h"

#include "clouds/CloudStreamFields.h"

#include <istream>
#include <ostream>

namespace Nimbara {

namespace {

// Doubles are little-endian binary64, so a record is the same on any host.
using CloudStreamFields::AllFinite;
using CloudStreamFields::GetDouble;
using CloudStreamFields::GetVector;
using CloudStreamFields::PutDouble;
using CloudStreamFields::PutVector;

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
    // The record holds width, height, depth, while GetSize and SetSize take width, depth, height;
    // mixing the two orders would swap the vertical and northward extents.
    PutVector(stream, GetWorldPosition(context));
    PutDouble(stream, width);
    PutDouble(stream, height);
    PutDouble(stream, depth);
    PutVector(stream, GetLocalOffset());
    return true;
}

bool StratocumulusCloud::Unserialize(std::istream& stream, ThreadCameraStreamData*)
{
    // Everything is read into locals and checked for finite values before the first member is set,
    // so a short stream or a NaN leaves the cloud as it was.
    Vector3 position, offset;
    double w = 0, h = 0, d = 0;
    if (!GetVector(stream, position) || !GetDouble(stream, w) || !GetDouble(stream, h) || !GetDouble(stream, d) ||
        !GetVector(stream, offset) || !AllFinite(position) || !AllFinite({w, h, d}) || !AllFinite(offset))
        return false;
    SetWorldPosition(position);
    width = w;
    height = h;
    depth = d;
    SetLocalOffset(offset);
    return true;
}

}  // namespace Nimbara
