/*
 * Maps a cloud type number to a string literal with one switch, so the pointer it returns stays
 * valid for the whole run and must not be freed.
 */
#include "CloudTypeName.h"

namespace NimbaraDemo {

const char* CloudTypeName(int type)
{
    switch (type) {
    case 0:
        return "CirroCumulusCloudLayer";
    case 2:
        return "CirrusCloudLayer";
    case 3:
        return "StratusCloudLayer";
    case 4:
        return "CumulusMediocrisCloudLayer";
    // 5 and 6 share a name, so it cannot be mapped back.
    case 5:
    case 6:
        return "CumulusCongestusCloudLayer";
    case 7:
        return "CumulonimbusCloudLayer";
    case 8:
        return "StratocumulusCloudLayer";
    case 9:
        return "StratocumulusParticleCloudLayer";
    case 10:
        return "ToweringCumulusCloudLayer";
    case 11:
        return "SANDSTORM(CumulusCongestusCloudLayer)";
    default:
        return "UNKNOWN";
    }
}

}  // namespace NimbaraDemo
