/* The flat interface of Nimbara: plain C functions over the library for hosts that cannot use its
 * C++ classes (managed runtimes through ctypes, DllImport and the like). libNimbaraInt.so links the
 * library and exports exactly the functions of NimbaraInt.inc, nothing else.
 *
 *     NbAtmosphere atm = CreateAtmosphere();
 *     if (InitializeAtmosphere(atm, 5, "/path/to/Resources/", true, NULL) != 0) { ... }
 *     NbConditions conditions = GetAtmosphereConditions(atm);
 *     AtmConditionsSetTime(conditions, 2024, 6, 21, 12, 0, 0.0, false, 0.0);
 *     AtmConditionsSetLocation(conditions, 47.6, -122.3);
 *     NbCloudLayer layer = CreateCloudLayer(3, atm);     // interface type 3: cumulus mediocris
 *     CloudLayerSetBaseAltitude(layer, 1500);  ...  SeedCloudLayer(layer, atm);
 *     AtmConditionsAddCloudLayer(conditions, layer);      // the conditions own the layer now
 *     ... every frame, with the host's OpenGL context current on the calling thread:
 *     SetCameraMatrix(atm, view); SetProjectionMatrix(atm, projection);
 *     DrawSky(atm, true, false);  ... the host's scene ...  DrawObjects(atm);
 *     ... at the end:
 *     DeleteAtmosphere(atm);  DeleteLightningListener(listener);
 *
 * The renderer library is the one Initialize loads for the renderer type (5 OpenGL, 7 Vulkan, ...)
 * from the resource folder's renderer sub-folder ("gcc/x64/").
 *
 * Cloud type numbers are the interface's own; they skip cirrostratus, which cannot be made here:
 *     0 cirrocumulus, 1 cirrus, 2 stratus, 3 cumulus mediocris, 4 cumulus congestus,
 *     5 high-resolution cumulus congestus, 6 cumulonimbus, 7 stratocumulus,
 *     8 particle stratocumulus, 9 towering cumulus, 10 sandstorm.
 *
 * Bad values never raise an error: a location or time field out of range keeps the configured
 * default, the turbidity is clamped to 1.8 .. 8, a fog with a colour outside 0 .. 1 or a density
 * not above 0 is ignored, and a world unit that is not a positive finite number of metres changes
 * nothing. A null handle (atmosphere, conditions, layer or listener) is refused: the call does
 * nothing and answers false, 0 or null. A failure inside the library (memory exhausted) is reported
 * on standard error and answered the same way.
 *
 * Threads: the interface takes no lock of its own; call it from the thread whose graphics context
 * the atmosphere draws with. Poll a lightning listener from the thread that calls DrawObjects.
 */
#ifndef NIMBARA_INT_H
#define NIMBARA_INT_H

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

typedef struct NbAtmosphereObject* NbAtmosphere;
typedef struct NbConditionsObject* NbConditions;
typedef struct NbCloudLayerObject* NbCloudLayer;
typedef struct NbLightningListenerObject* NbLightningListener;

#define NB_FLAT_EXPORT(result, name, parameters) result name parameters;
#include "NimbaraInt.inc"
#undef NB_FLAT_EXPORT

#ifdef __cplusplus
}
#endif

#endif
