// The scene settings every example program shares: the command line, the window size, the
// configuration options of the screenshot test, the wind, the visibility, the place and the
// moment, and the time shift of the 'a' and 'd' keys.
//
//     NimbaraDemo::DemoOptions options = NimbaraDemo::ParseDemoCommandLine(argc, argv);
//     ... Initialize the atmosphere; then, in test mode, NimbaraDemo::ApplyTestModeOptions(atmosphere);
//     NimbaraDemo::SetDemoWind(atmosphere, options.windFactor);
//     atmosphere.GetConditions()->SetVisibility(NimbaraDemo::kDemoVisibility);
//     NimbaraDemo::SetDemoPlaceAndTime(atmosphere);
#pragma once

namespace Nimbara {
class Atmosphere;
}  // namespace Nimbara

namespace NimbaraDemo {

struct DemoOptions {
    // "-autoTest" as the first argument: the screenshot test (a larger window, no wind).
    bool autoTest = false;
    // "-autoTestSavingGoldenImages" as the second of exactly two arguments: the shot files are
    // marked as golden images.
    bool savingGoldenImages = false;
    // Multiplies the wind speed: 1, or 0 in test mode.
    float windFactor = 1.0f;
    // The window, pixels: 800 x 600, or 1424 x 704 in test mode.
    int windowWidth = 800;
    int windowHeight = 600;
};

// Reads the arguments as the programs receive them (argv[0] the program). Any first argument other
// than "-autoTest" leaves the program interactive, whatever follows.
DemoOptions ParseDemoCommandLine(int argc, const char* const* argv);

// The visibility the scene starts with, world units (metres).
constexpr double kDemoVisibility = 20000;

// The options that make the screenshot test repeatable: no virga drift ("virga-drift-speed" "0"),
// no billboard spin, no cumulonimbus rain texture. Call after Initialize, before the layers exist.
void ApplyTestModeOptions(Nimbara::Atmosphere& atmosphere);
// One wind volume from 0 to 10000 m, 50 m/s times `windFactor`, from 225 degrees.
void SetDemoWind(Nimbara::Atmosphere& atmosphere, float windFactor);
// Latitude 45, longitude -122 (the configured altitude), 5 August 1971 06:30:00, time zone -8 with
// daylight saving; the time first, then the place, in the default context.
void SetDemoPlaceAndTime(Nimbara::Atmosphere& atmosphere);
// Moves the default context's time of day by `seconds` (negative: earlier).
void ShiftLocalTime(Nimbara::Atmosphere& atmosphere, int seconds);

}  // namespace NimbaraDemo
