/*
 * Turns a cloud type number into a configured layer, and moves layers to and from a stream as an
 * envelope: the type number, then the layer's own record. Creation looks up a maker in a table
 * indexed by type, runs it and applies the settings of that type. Reading back goes through the
 * same creation path before the layer reads its record, so the type must come first in the stream.
 * Failures come back as null or false, and a layer whose record fails to read is torn down here.
 */
#include <Nimbara/CloudLayerFactory.h>

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

#include "clouds/CirroCumulusCloudLayer.h"
#include "clouds/CirroStratusCloudLayer.h"
#include "clouds/CirrusCloudLayer.h"
#include "clouds/CumulonimbusCloudLayer.h"
#include "clouds/CumulusCongestusCloudLayer.h"
#include "clouds/CumulusMediocrisCloudLayer.h"
#include "clouds/StratocumulusCloudLayer.h"
#include "clouds/StratocumulusParticleCloudLayer.h"
#include "clouds/StratusCloudLayer.h"
#include "clouds/ToweringCumulusCloudLayer.h"
#include "clouds/CloudStreamFields.h"
#include "core/ThreadCameraStreamData.h"

#include <cstdio>

#include <new>

namespace Nimbara {

namespace {

// Like the other makers, this returns null when memory runs out instead of throwing
// std::bad_alloc; ApplyTypeSettings passes that null on to the caller.
CloudLayer* MakeCirroCumulus(Atmosphere* a)
{
    return new (std::nothrow) CirroCumulusCloudLayer(a);
}
CloudLayer* MakeCirroStratus(Atmosphere* a)
{
    return new (std::nothrow) CirroStratusCloudLayer(a);
}
CloudLayer* MakeCirrus(Atmosphere* a)
{
    return new (std::nothrow) CirrusCloudLayer(a);
}
CloudLayer* MakeStratus(Atmosphere* a)
{
    return new (std::nothrow) StratusCloudLayer(a);
}
CloudLayer* MakeCumulusMediocris(Atmosphere* a)
{
    return new (std::nothrow) CumulusMediocrisCloudLayer(a);
}
CloudLayer* MakeCumulusCongestus(Atmosphere* a)
{
    return new (std::nothrow) CumulusCongestusCloudLayer(a);
}
CloudLayer* MakeCumulonimbus(Atmosphere* a)
{
    return new (std::nothrow) CumulonimbusCloudLayer(a);
}
CloudLayer* MakeToweringCumulus(Atmosphere* a)
{
    return new (std::nothrow) ToweringCumulusCloudLayer(a);
}
CloudLayer* MakeStratocumulus(Atmosphere* a)
{
    return new (std::nothrow) StratocumulusCloudLayer(a);
}
CloudLayer* MakeStratocumulusParticle(Atmosphere* a)
{
    return new (std::nothrow) StratocumulusParticleCloudLayer(a);
}

// The layer class of each CloudTypes value. The high-resolution cumulus congestus (6) and the
// sandstorm (11) are the cumulus congestus class with their flags set by Create. A layer type
// joins by giving its class's maker here, e.g.
//     CloudLayer* MakeStratus(Atmosphere* a) { return new (std::nothrow) StratusCloudLayer(a); }
// in the row of STRATUS.
const CloudLayerFactory::Maker kMakers[NUM_CLOUD_TYPES] = {
    MakeCirroCumulus,           // CIRROCUMULUS: CirroCumulusCloudLayer
    MakeCirroStratus,           // CIRROSTRATUS: CirroStratusCloudLayer
    MakeCirrus,                 // CIRRUS: CirrusCloudLayer
    MakeStratus,                // STRATUS: StratusCloudLayer
    MakeCumulusMediocris,       // CUMULUS_MEDIOCRIS: CumulusMediocrisCloudLayer
    MakeCumulusCongestus,       // CUMULUS_CONGESTUS: CumulusCongestusCloudLayer
    MakeCumulusCongestus,       // CUMULUS_CONGESTUS_HI_RES: CumulusCongestusCloudLayer, high resolution
    MakeCumulonimbus,           // CUMULONIMBUS: CumulonimbusCloudLayer
    MakeStratocumulus,          // STRATOCUMULUS: StratocumulusCloudLayer
    MakeStratocumulusParticle,  // STRATOCUMULUS_PARTICLE: StratocumulusParticleCloudLayer
    MakeToweringCumulus,        // TOWERING_CUMULUS: ToweringCumulusCloudLayer
    MakeCumulusCongestus,       // SANDSTORM: CumulusCongestusCloudLayer, sandstorm
};
static_assert(sizeof(kMakers) / sizeof(kMakers[0]) == NUM_CLOUD_TYPES, "one maker per cloud type");

}  // namespace

CloudLayerFactory::Maker CloudLayerFactory::GetMaker(int type)
{
    // The unsigned cast lets one comparison reject both ends of the range: -1 becomes a huge value
    // and fails just as NUM_CLOUD_TYPES does, so the table is never indexed out of bounds.
    if (static_cast<unsigned int>(type) >= static_cast<unsigned int>(NUM_CLOUD_TYPES))
        return nullptr;
    return kMakers[type];
}

CloudLayer* CloudLayerFactory::Create(CloudTypes type, Atmosphere* atmosphere)
{
    // No layer is made while the configuration's reference count is below 1; the sandstorm
    // settings read configuration values later in this call.
    if (Configuration::refCount < 1)
        return nullptr;
    const Maker maker = GetMaker(static_cast<int>(type));
    if (!maker)
        return nullptr;
    return ApplyTypeSettings(maker(atmosphere), type, atmosphere);
}

// Returns the same pointer it was given, or null for null, so Create can wrap the maker call
// directly. Types other than the high-resolution congestus and the sandstorm only have their
// number recorded.
CloudLayer* CloudLayerFactory::ApplyTypeSettings(CloudLayer* layer, CloudTypes type, Atmosphere* atmosphere)
{
    if (!layer)
        return nullptr;
    if (type == CUMULUS_CONGESTUS_HI_RES)
        layer->SetHighResolution(true);
    if (type == SANDSTORM) {
        // Without an atmosphere the context is null, and it is handed on as null to the altitude
        // and colour calls below.
        ThreadCameraStreamData* defaultContext = atmosphere ? atmosphere->GetDefaultThreadCameraStreamData() : nullptr;
        layer->SetSandstorm(true);
        layer->SetDensity(2.0);
        layer->SetThickness(0);
        layer->SetFadeToEdges(false);
        layer->SetBaseAltitude(0, true, defaultContext);
        // The variables are declared red, blue, green, but the vector takes red, green, blue: the
        // starting values give (0.91, 0.72, 0.74).
        double red = 0.91, blue = 0.74, green = 0.72;
        Configuration::GetDoubleValue("sandstorm-dust-red", red);
        Configuration::GetDoubleValue("sandstorm-dust-blue", blue);
        Configuration::GetDoubleValue("sandstorm-dust-green", green);
        layer->OverrideCloudColor(Vector3(red, green, blue), true, defaultContext);
    }
    // Three types share the cumulus congestus class, so the class alone can't tell them apart. The
    // number stored here is what Serialize writes and what selects the settings again on reading.
    layer->SetCloudType(static_cast<int>(type));
    return layer;
}

bool CloudLayerFactory::Serialize(CloudLayer* layer, std::ostream& stream)
{
    // A layer the factory did not make could not be read back.
    if (!layer || !GetMaker(layer->GetCloudType()))
        return false;
    CloudStreamFields::PutInt32(stream, layer->GetCloudType());
    // The stream is tested after both writes, so a failed write of the type number also yields
    // false even if the layer reports success.
    return layer->Serialize(stream, nullptr) && static_cast<bool>(stream);
}

CloudLayer* CloudLayerFactory::Unserialize(const Atmosphere& atmosphere, std::istream& stream)
{
    std::int32_t type = -1;
    if (!CloudStreamFields::GetInt32(stream, type)) {
        std::fprintf(stderr, "Nimbara: the layer envelope ends before its type\n");
        return nullptr;
    }
    // The number comes from the stream, so it is checked before the cast to CloudTypes. A failure
    // of Create below then means the configuration count is below 1 or memory ran out, not a bad
    // type.
    if (!GetMaker(type)) {
        std::fprintf(stderr, "Nimbara: the layer envelope holds type %d, which is no cloud layer type\n",
                     static_cast<int>(type));
        return nullptr;
    }
    // The factory takes a non-const atmosphere; it only records it in the layer.
    Atmosphere* owner = const_cast<Atmosphere*>(&atmosphere);
    CloudLayer* layer = Create(static_cast<CloudTypes>(type), owner);
    if (!layer) {
        std::fprintf(stderr, "Nimbara: a cloud layer of type %d could not be made\n", static_cast<int>(type));
        return nullptr;
    }
    ThreadCameraStreamData* context = atmosphere.GetDefaultThreadCameraStreamData();
    // The type's settings are already applied when the record is read. A missing default context
    // counts as a failed read, and the new layer is discarded either way.
    if (!context || !layer->Unserialize(atmosphere, stream, context)) {
        std::fprintf(stderr, "Nimbara: the record of a cloud layer of type %d does not read back\n",
                     static_cast<int>(type));
        Discard(layer, context);
        return nullptr;
    }
    return layer;
}

// Deletes the layer, so the caller's pointer is dead afterwards. The per-context clouds and user
// data are released first because those calls need a live layer; with a null context they are
// skipped and only the delete runs.
void CloudLayerFactory::Discard(CloudLayer* layer, ThreadCameraStreamData* context)
{
    if (!layer)
        return;
    if (context) {
        layer->ClearClouds(context);
        layer->DestroyContextUserData(context);
        layer->DestroyContextTcsUserData(context);
    }
    delete layer;
}

}  // namespace Nimbara
