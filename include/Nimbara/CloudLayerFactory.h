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

    // The maker of one layer class: a new layer for the atmosphere, or null. Each layer type
    // registers its maker in the factory's table.
    using Maker = CloudLayer* (*)(Atmosphere* atmosphere);
    // The maker of a type; null for a type that has none (yet) or is out of range.
    static Maker GetMaker(int type);
};

}  // namespace Nimbara
