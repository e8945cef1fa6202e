// GENERATED FILE, do not edit. Regenerate with
//   /usr/bin/python3 tools/stars/make_star_table.py [--data DIR]
// from the repository root, DIR being the folder of bright-stars.csv (by default shared/data beside
// the repository folder). tools/stars/README.md describes the method. The source catalogue:
//
// Yale Bright Star Catalogue, 5th Revised Edition (preliminary version) - bright-star subset
// Source publication: Hoffleit, D. & Warren, W. H. Jr. (1991), "The Bright Star Catalogue,
//   5th Revised Ed. (Preliminary Version)", Astronomical Data Center, NSSDC/ADC
//   (also CDS/VizieR catalogue V/50).
// Licence: no copyright restriction is stated by the distributors (NASA ADC / CDS); the
//   catalogue is commonly treated as public domain.
//
// The 1572 stars brightest in V (HR 5958, T CrB, left out), moved by their proper motions to
// epoch B1950.0 and precessed to the equinox B1950.0 (IAU 1976 precession, FK5 frame). Colours
// from B-V on a 19-colour palette. Order: ten-degree declination zones from the north pole
// southward, right ascension ascending within a zone. The same records are in Resources/Data/stars.txt.
#pragma once

namespace Nimbara {

// One star of a star catalogue, the built-in one or one read from a catalogue file.
struct StarRecord {
    // Visual magnitude V; kStarCatalogEndMagnitude marks the end record of a catalogue.
    double magnitude;
    // Right ascension, radians in [0, 2 pi), equinox and epoch 1950.0.
    double rightAscension;
    // Declination, radians in [-pi / 2, pi / 2], north positive, equinox and epoch 1950.0.
    double declination;
    // Star colour, 0 to 255 per channel.
    unsigned char red;
    unsigned char green;
    unsigned char blue;
    // Rate of the right ascension itself (d alpha / dt, not multiplied by cos(declination)),
    // radians per year; right ascension at 1950.0 + y years = rightAscension + y x this.
    double properMotionRightAscension;
    // Rate of the declination, radians per year, north positive.
    double properMotionDeclination;
};

// The magnitude of the record that ends a catalogue.
constexpr double kStarCatalogEndMagnitude = 9999.0;

// Stars in the built-in catalogue, the end record not counted.
constexpr int kBuiltInStarCount = 1572;

// The built-in catalogue: kBuiltInStarCount stars, magnitudes -1.6 to 5.0 in steps of 0.1, then
// the end record (9999, -1, -1, 0, 0, 0, 0, 0).
extern const StarRecord kBuiltInStarCatalog[kBuiltInStarCount + 1];

}  // namespace Nimbara
