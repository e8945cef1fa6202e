// Makes cloud layers by type. Hosts ask the factory, never a layer class:
//
//     #include <Nimbara/CloudLayerFactory.h>
//
//     Nimbara::CloudLayer* layer = Nimbara::CloudLayerFactory::Create(Nimbara::STRATUS, atmosphere);
//     if (!layer) { ... }   // no configuration loaded yet (call Atmosphere::Initialize first), or
//                           // an unknown type
//
// The factory gives the high-resolution and sandstorm types their flags and settings and records
// the type number in the layer. Each type's layer class is registered in the factory's table; a
// type without one makes Create return null.
#pragma once

#include <Nimbara/CloudLayer.h>

namespace Nimbara {

class Atmosphere;
class ThreadCameraStreamData;

class CloudLayerFactory
{
public:
    CloudLayerFactory() = delete;

    // A new layer of `type` drawing in `atmosphere`, owned by the caller until it is added to the
    // conditions. Null before any Atmosphere has loaded the configuration, for a type outside
    // 0 .. 11 (negative types too), for a type without a layer class, or when allocation fails.
    // The sandstorm type (11) reads "sandstorm-dust-red", "sandstorm-dust-green" and
    // "sandstorm-dust-blue" for its colour override.
    static CloudLayer* Create(CloudTypes type, Atmosphere* atmosphere);

    // What Create does to a layer it has made: type 6 gets the high-resolution flag; type 11 (the
    // sandstorm) the sandstorm flag, density 2, thickness 0, no fade toward the edges, base
    // altitude 0 in the atmosphere's default context and the dust colour override; then the type
    // is stored in the layer. Returns the layer.
    static CloudLayer* ApplyTypeSettings(CloudLayer* layer, CloudTypes type, Atmosphere* atmosphere);

    // The layer envelope of the atmosphere state stream: the layer's type (int32, little-endian),
    // then the layer's record (CloudLayer::Serialize) in the atmosphere's default context. False
    // for a null layer, or when the layer cannot be written.
    static bool Serialize(CloudLayer* layer, std::ostream& stream);
    // Reads an envelope: a new layer of the type (owned by the caller) that has read its record
    // into the atmosphere's default context. Null, with a line on standard error, when the stream
    // ends early, the type is not one the factory makes (the record that follows has no length,
    // so it cannot be skipped), the layer cannot be made, or its record does not read back; no
    // layer is left behind then.
    static CloudLayer* Unserialize(const Atmosphere& atmosphere, std::istream& stream);
    // Deletes a layer that was never added to conditions, with its clouds and its records in the
    // context (null does nothing).
    static void Discard(CloudLayer* layer, ThreadCameraStreamData* context);

    // The maker of one layer class: a new layer for the atmosphere, or null. Each layer type
    // registers its maker in the factory's table.
    using Maker = CloudLayer* (*)(Atmosphere* atmosphere);
    // The maker of a type; null for a type that has none (yet) or is out of range.
    static Maker GetMaker(int type);
};

}  // namespace Nimbara
