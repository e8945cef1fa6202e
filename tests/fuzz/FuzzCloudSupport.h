// A cumulus cloud to read cloud files and records into, in the fuzz targets' atmosphere.
#pragma once

#include "FuzzSupport.h"
#include "UnitCellCloud.h"

#include <Nimbara/CloudLayerFactory.h>
#include "clouds/CumulusMediocrisCloud.h"
#include "core/ThreadCameraStreamData.h"

#include <memory>

namespace NimbaraFuzz {

// The layer the clouds belong to (made once, never added to the conditions).
inline Nimbara::CloudLayer* CloudHome()
{
    static Nimbara::CloudLayer* layer =
        Nimbara::CloudLayerFactory::Create(Nimbara::CUMULUS_MEDIOCRIS, &StartAtmosphere());
    return layer;
}

// A 3 x 2 x 3 grid of unit cells.
inline Nimbara::CumulusCloudInit_S SmallCloud()
{
    return NimbaraTest::UnitCellCloud(3, 2, 3);
}

// A new cloud of the layer in the default context, with a small grid already grown.
inline std::unique_ptr<Nimbara::CumulusMediocrisCloud> NewCloud()
{
    Nimbara::Atmosphere& atmosphere = StartAtmosphere();
    Nimbara::ThreadCameraStreamData* context = atmosphere.GetDefaultThreadCameraStreamData();
    auto cloud = std::make_unique<Nimbara::CumulusMediocrisCloud>(CloudHome(), 0.5, true, false, context);
    cloud->Init(SmallCloud(), atmosphere, context);
    return cloud;
}

}  // namespace NimbaraFuzz
