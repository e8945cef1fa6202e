/*
 * Reads the example programs' command line and puts test settings, wind, place and time into the
 * atmosphere. Parsing only fills an options record and touches no atmosphere; the other functions
 * each write to the one they are given.
 */
#include "DemoScene.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>
#include <Nimbara/WindVolume.h>

#include <cstring>
#include <sstream>

namespace NimbaraDemo {

DemoOptions ParseDemoCommandLine(int argc, const char* const* argv)
{
    DemoOptions options;
    if (argc >= 2 && std::strcmp(argv[1], "-autoTest") == 0) {
        options.autoTest = true;
        // As the factor for SetDemoWind this gives 50 * 0 = 0.
        options.windFactor = 0;
        options.windowWidth = 1424;
        options.windowHeight = 704;
        // The count must be exactly 3: a further argument leaves the test mode on but the golden
        // images off.
        options.savingGoldenImages = argc == 3 && std::strcmp(argv[2], "-autoTestSavingGoldenImages") == 0;
    }
    return options;
}

void ApplyTestModeOptions(Nimbara::Atmosphere& atmosphere)
{
    // The drift speed as a default-formatted stream writes 0.0.
    std::ostringstream driftSpeed;
    // A default stream writes 0.0 as "0", and that is the text the option receives.
    driftSpeed << 0.0;
    atmosphere.SetConfigOption("virga-drift-speed", driftSpeed.str().c_str());
    atmosphere.SetConfigOption("billboard-spin-enabled-override-disabled", "yes");
    atmosphere.SetConfigOption("cumulonimbus-rain-texture", "none");
}

void SetDemoWind(Nimbara::Atmosphere& atmosphere, float windFactor)
{
    atmosphere.GetConditions()->SetWind(Nimbara::WindVolume(0, 10000, 50 * windFactor, 225));
}

void SetDemoPlaceAndTime(Nimbara::Atmosphere& atmosphere)
{
    Nimbara::Location location;
    location.SetLatitude(45);
    location.SetLongitude(-122);
    Nimbara::LocalTime time;
    time.Set(1971, 8, 5, 6, 30, 0, -8, true);
    Nimbara::AtmosphericConditions* conditions = atmosphere.GetConditions();
    conditions->SetTime(time, nullptr);
    conditions->SetLocation(location, nullptr);
}

void ShiftLocalTime(Nimbara::Atmosphere& atmosphere, int seconds)
{
    Nimbara::LocalTime time = atmosphere.GetConditions()->GetTime(nullptr);
    // This changes a local copy; the conditions get the new time only through SetTime.
    time.AddSeconds(seconds);
    atmosphere.GetConditions()->SetTime(time, nullptr);
}

}  // namespace NimbaraDemo
