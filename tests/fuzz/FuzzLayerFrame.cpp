// Layer records with extreme but well-formed values (every double finite, from -1e308 to 1e308;
// counts, types and flags in range), restored into a layer of any type, optionally seeded, with
// precipitation of any type and rate, followed by a whole frame on the recording fake renderer.
//
// Input: type byte, the record's fields in order (doubles as 8 raw bytes, a non-finite one
// becomes 0; bools as the low bit of a byte), then a byte of switches (bit 0 seed the layer) and
// the precipitation type byte and rate. Missing bytes read as 0. Only small layers (see below), or
// layers far larger than any layer may be, are seeded.
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Matrix4.h>

#include "FuzzSupport.h"

#include <Nimbara/CloudLayerFactory.h>
#include "clouds/CloudStreamFields.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

using namespace Nimbara::CloudStreamFields;

double FiniteDouble(NimbaraFuzz::ByteReader& in)
{
    const double value = in.Take<double>();
    return std::isfinite(value) ? value : 0.0;
}

bool Flag(NimbaraFuzz::ByteReader& in)
{
    return (in.Take<uint8_t>() & 1) != 0;
}

// A version 15 layer record from the fuzz bytes, with no clouds after it.
std::string LayerRecord(NimbaraFuzz::ByteReader& in)
{
    std::ostringstream out;
    PutInt32(out, 15);
    for (int i = 0; i < 7; ++i)  // position x, z, width, length, altitude, thickness, density
        PutDouble(out, FiniteDouble(in));
    for (int i = 0; i < 3; ++i)  // enabled, enabled in the context, infinite
        PutBool(out, Flag(in));
    PutDouble(out, FiniteDouble(in));
    PutDouble(out, FiniteDouble(in));
    PutBool(out, Flag(in));
    PutBool(out, Flag(in));
    PutDouble(out, FiniteDouble(in));
    const int entries = in.Take<uint8_t>() % 5;
    PutInt32(out, entries);
    for (int i = 0; i < entries; ++i) {
        PutInt32(out, 1 + in.Take<uint8_t>() % 4);
        PutDouble(out, FiniteDouble(in));
    }
    PutBool(out, Flag(in));
    PutDouble(out, FiniteDouble(in));
    PutBool(out, Flag(in));
    PutInt32(out, 0);
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    NimbaraFuzz::StartAtmosphere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Nimbara::Atmosphere& atmosphere = NimbaraFuzz::StartAtmosphere();
    Nimbara::AtmosphericConditions* conditions = atmosphere.GetConditions();
    NimbaraFuzz::ByteReader in(data, size);
    const auto type = static_cast<Nimbara::CloudTypes>(in.Take<uint8_t>() % Nimbara::NUM_CLOUD_TYPES);
    const std::string record = LayerRecord(in);
    const uint8_t switches = in.Take<uint8_t>();
    const int precipitationType = in.Take<uint8_t>() % 5;
    const double precipitationRate = in.Take<double>();

    Nimbara::CloudLayer* layer = Nimbara::CloudLayerFactory::Create(type, &atmosphere);
    if (!layer)
        return 0;
    std::istringstream stream(record);
    layer->Unserialize(atmosphere, stream, nullptr);
    // Seeding makes clouds in proportion to area and density, of cells of a voxel that narrow
    // clouds shrink, and grows them step by step: layers of 300 m to 3 km a side, up to 2 km thick,
    // with a density up to 2 (the sandstorm's) are seeded, and layers of such densities far past
    // every layer type's size limit (which seeding must refuse at once). Those between are valid
    // but would make each run take seconds under the sanitizers.
    const double width = std::fabs(layer->GetBaseWidth()), length = std::fabs(layer->GetBaseLength());
    const double thickness = std::fabs(layer->GetThickness()), density = layer->GetDensity();
    const bool small =
        std::min(width, length) >= 300 && std::max(width, length) <= 3000 && thickness <= 2000 && density <= 2;
    if ((switches & 1) && (small || (std::max(width, length) > 1e7 && density <= 2)))
        layer->SeedClouds(atmosphere, nullptr);
    conditions->AddCloudLayer(layer);
    conditions->SetPrecipitation(precipitationType, precipitationRate, 0, 0, false);

    // A camera 1 km up looking north, a 60 degree perspective.
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1000, 0, 1};
    const double t = 1 / std::tan(30 * 3.14159265 / 180), n = 1, f = 100000;
    const double projection[16] = {t / (4.0 / 3),        0, 0, 0, 0, t, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0,
                                   -2 * f * n / (f - n), 0};
    atmosphere.SetCameraMatrix(view);
    atmosphere.SetProjectionMatrix(projection);
    atmosphere.DrawSky(true, false, 0, true, false, true, nullptr, 0, 0);
    atmosphere.DrawObjects(true, true, true, 0.5f, false, nullptr, true, false, true, false);

    conditions->SetPrecipitation(0, 0, 0, 0, false);
    conditions->RemoveAllCloudLayers(nullptr, true, true);
    NimbaraFuzz::ForgetCalls();
    return 0;
}
