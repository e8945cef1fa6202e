// The host engine's view of TolvaneNative.so: the Nimbara library run without drawing, behind
// plain C functions. The host loads the module, calls the functions from one thread, and draws
// the sky, the clouds and the fog itself from what the module hands back.
//
//     void* module = dlopen("TolvaneNative.so", RTLD_NOW | RTLD_LOCAL);
//     auto init = reinterpret_cast<Tolvane::SDK::SDK_InitializeNimbara>(dlsym(module, "SDK_InitializeNimbara"));
//     if (!init("path/to/Resources/", true)) { char text[256]; getLastError(text, sizeof text); ... }
//     uint64_t cloud = addCloud(0, 100, 2000, 1000, 2000, 0, 1500, 0);   // a cumulus congestus
//     per frame:
//         update(0.5f);                                   // time, sky constants, relight throttle
//         float* voxels = nullptr; int count = 0;
//         if (getCloudVoxelData(cloud, &voxels, &count)) { ... 7 floats a voxel ...; free(voxels); }
//         float* sun = nullptr; getUniformVector3("sunPos", &sun); ...; free(sun);
//
// Lengths are world units (metres unless the library's configuration sets another unit),
// directions unit vectors in the host's world axes, colours linear 0 .. 1 (cumulus voxel colours
// are scaled per type and may exceed 1). The module exports these functions and nothing else.
#pragma once

#include <cstdint>

#define TOLVANE_SDK_API extern "C" __attribute__((visibility("default")))

// The declarations, for a module or a host that links the functions.
#define TOLVANE_SDK_EXPORT(result, name, parameters) TOLVANE_SDK_API result name parameters;
#include <Tolvane/TolvaneSDK.inc>

namespace Tolvane {
namespace SDK {
// The function-pointer type of every export, for a host that looks them up by name.
#define TOLVANE_SDK_EXPORT(result, name, parameters) using name = result(*) parameters;
#include <Tolvane/TolvaneSDK.inc>
}  // namespace SDK

// Every export name, in the order of the list.
inline constexpr const char* kSDKExportNames[] = {
#define TOLVANE_SDK_EXPORT(result, name, parameters) #name,
#include <Tolvane/TolvaneSDK.inc>
};
inline constexpr int kSDKExportCount = sizeof(kSDKExportNames) / sizeof(kSDKExportNames[0]);
static_assert(kSDKExportCount == 35, "the module has 35 exports");
}  // namespace Tolvane
