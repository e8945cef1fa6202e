// GENERATED FILE, do not edit. Regenerate with
//   python3 tools/skydata/generate_sky_data.py [--data DIR]
// from the repository root, DIR being the folder of hosek-wilkie-xyz.txt and cie1931-2deg-5nm.csv
// (by default shared/data beside the repository folder).
//
// The CIE 1931 2-degree standard colorimetric observer, colour-matching functions xbar, ybar, zbar
// at 380 to 780 nm in 5 nm steps (81 rows, row i for 380 + 5 i nm), rounded to four decimals
// (halves away from zero, on the decimal text) from the six-decimal values of the published file
// cie1931-2deg-5nm.csv, given beside each row. That file's header reads:
//
// cie1931-2deg-5nm.csv -- CIE 1931 2-degree standard colorimetric observer, colour-matching functions
// Columns: wavelength_nm,xbar,ybar,zbar   (81 data rows, 380..780 nm in 5 nm steps)
// Values as the CIE 5 nm table gives them (fixed 6 decimal places; zbar is 0.000000 from 650 nm on).
//
// Source publication: CIE (1932), Commission Internationale de l'Eclairage Proceedings 1931; tabulated in
//   CIE 15:2004 "Colorimetry", 3rd ed., Table T.4 (also ISO/CIE 11664-1:2019 / CIE 015:2018), and in
//   the CIE "Selected Colorimetric Tables". The CIE's current 1 nm data set is
//   "Colour-matching functions of CIE 1931 standard colorimetric observer", CIE 2019,
//   DOI 10.25039/CIE.DS.xvudnb9b (file CIE_xyz_1931_2deg.csv).
// Licence: the CIE distributes that data set under CC BY-SA 4.0 (as stated by several repositories that
//   redistribute it; the CIE page itself was not consulted). Attribution: International Commission on
//   Illumination (CIE). This file is an unmodified 5 nm subset of the CIE values.
//
// Column sums (81 rows): xbar 21.371524, ybar 21.371327, zbar 21.371540
#pragma once

namespace Nimbara {

constexpr int kColourMatchRows = 81;  // 380 to 780 nm in 5 nm steps

// Row i: (xbar, ybar, zbar) at 380 + 5 i nanometres, dimensionless, four decimals.
extern const double cie_colour_match[kColourMatchRows][3];

}  // namespace Nimbara
