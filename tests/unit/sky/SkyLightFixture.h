// Fixture for the tests of the sky's sun and moon light and of the colours it hands out: an
// Atmosphere initialised on the recording fake renderer with the shipped configuration (plus
// refraction off, so forced altitudes are the altitudes the light sees), and its default
// context's sky.
#pragma once

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>

#include "../frame/FrameFixture.h"
#include "TempFolder.h"
#include "core/Ephemeris.h"
#include "sky/Sky.h"

#include <string>

namespace NimbaraTest {

class SkyLightTest : public FrameTest
{
protected:
    static constexpr double kPi = 3.14159265;

    void TearDown() override
    {
        Nimbara::Atmosphere::enableHDR = false;
        FrameTest::TearDown();
    }

    // Initialises the atmosphere with the shipped configuration followed by `extra` lines.
    void StartSky(const std::string& extra = "")
    {
        Start(ReadFile(std::string(NIMBARA_SOURCE_DIR) + "/Resources/Nimbara.config") + "\ndo-refraction = false\n" +
              extra);
        ASSERT_NE(context, nullptr);
        sky = context->GetSky();
        ASSERT_NE(sky, nullptr);
        ephemeris = sky->GetEphemeris();
        ASSERT_NE(ephemeris, nullptr);
    }

    static double Radians(double degrees) { return degrees * kPi / 180.0; }

    // Forces the sun (and the moon) to an altitude and azimuth in degrees and updates the
    // ephemeris.
    void PlaceSun(double altitudeDegrees, double azimuthDegrees = 180)
    {
        ephemeris->ForceSunPositionHoriz(Radians(altitudeDegrees), Radians(azimuthDegrees));
        UpdateEphemeris();
    }
    void PlaceMoon(double altitudeDegrees, double azimuthDegrees, double elongation)
    {
        ephemeris->ForceMoonPositionHoriz(Radians(altitudeDegrees), Radians(azimuthDegrees));
        ephemeris->ForceMoonElongation(elongation);
        UpdateEphemeris();
    }
    void UpdateEphemeris() { ephemeris->Update(time, location, true); }

    // Forgets the inputs of the last light computations, so the next ones run again.
    void ForgetLight()
    {
        sky->lastSunTurbidity = -1;
        sky->lastMoonTurbidity = -1;
    }

    Nimbara::Sky* sky = nullptr;
    Nimbara::Ephemeris* ephemeris = nullptr;
    Nimbara::LocalTime time;
    Nimbara::Location location;
};

}  // namespace NimbaraTest
