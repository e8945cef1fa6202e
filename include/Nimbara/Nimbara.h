// Nimbara: the sky, the atmosphere and the weather, drawn in real time.
//
// A host includes this header and links the Nimbara library. See Atmosphere.h for the life of an
// Atmosphere: create, initialise with a renderer type and the resource folder, draw every frame,
// delete; its World axes say how positions map to east, up and south. Cloud layers come from
// CloudLayerFactory.h.
//
// In a CMake project, from an installation (`cmake --install`) or a checkout:
//
//     find_package(Nimbara 0.1 CONFIG REQUIRED)      # or: add_subdirectory(path/to/nimbara)
//     target_link_libraries(host PRIVATE Nimbara::Nimbara)
//     # Nimbara_RESOURCE_DIR: the resource folder to hand to Atmosphere::Initialize
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Color.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/Frustum.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/ResourceLoader.h>
#include <Nimbara/Vector3.h>
#include <Nimbara/Vector4.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/CloudLayerFactory.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/WindVolume.h>
