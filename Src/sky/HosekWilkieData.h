// GENERATED FILE, do not edit. Regenerate with
//   python3 tools/skydata/generate_sky_data.py [--data DIR]
// from the repository root, DIR being the folder of hosek-wilkie-xyz.txt and cie1931-2deg-5nm.csv
// (by default shared/data beside the repository folder).
//
// The CIE XYZ datasets of the Hosek-Wilkie sky model, copied value for value (same decimal text)
// from the published data file hosek-wilkie-xyz.txt, whose header reads:
//
// hosek-wilkie-xyz.txt -- Hosek-Wilkie sky model, CIE XYZ coefficient and radiance datasets
//
// Source publication:
//   L. Hosek and A. Wilkie, "An Analytic Model for Full Spectral Sky-Dome Radiance",
//   ACM Transactions on Graphics 31(4) (Proc. SIGGRAPH 2012), article 95.
//   Data as distributed with the authors' sample implementation, version 1.4a
//   (February 22nd, 2013), file ArHosekSkyModelData_CIEXYZ.h
//   ("Uses Sep 9 pattern / Aug 23 mean dataset"; from version 1.1 on the XYZ output is in
//   physical units, Y times 683 lm/W giving luminance).
//   Project page named in the data file: http://cgg.mff.cuni.cz/projects/SkylightModelling/
//
// Licence of the data (3-clause BSD), reproduced as the licence requires:
//   Copyright (c) 2012 - 2013, Lukas Hosek and Alexander Wilkie
//   All rights reserved.
//
//   Redistribution and use in source and binary forms, with or without
//   modification, are permitted provided that the following conditions are met:
//
//     * Redistributions of source code must retain the above copyright
//       notice, this list of conditions and the following disclaimer.
//     * Redistributions in binary form must reproduce the above copyright
//       notice, this list of conditions and the following disclaimer in the
//       documentation and/or other materials provided with the distribution.
//     * None of the names of the contributors may be used to endorse or promote
//       products derived from this software without specific prior written
//       permission.
//
//   THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS" AND
//   ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED
//   WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE
//   DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDERS BE LIABLE FOR ANY
//   DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES
//   (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES;
//   LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND
//   ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT
//   (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS
//   SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.
//
// Layout, as published: datasetXYZ1, datasetXYZ2, datasetXYZ3 are the configuration tables of
// the X, Y and Z channels, 1080 doubles each, [albedo 0..1][turbidity 1..10][control point 0..5]
// [coefficient A..I], flat index ((albedo * 10 + (turbidity - 1)) * 6 + point) * 9 + coefficient.
// datasetXYZRad1..3 are the radiance tables, 120 doubles each, [albedo][turbidity][control point],
// flat index (albedo * 10 + (turbidity - 1)) * 6 + point. The six control points of a quintic
// Bezier curve in u = (solar elevation / (pi / 2))^(1/3); see HosekWilkie.h for the evaluation.
#pragma once

namespace Nimbara {

// Doubles per configuration table and per radiance table.
constexpr int kHosekWilkieConfigurationSize = 1080;
constexpr int kHosekWilkieRadianceSize = 120;

// Configuration tables of the X, Y and Z channels (dimensionless model coefficients).
extern const double datasetXYZ1[kHosekWilkieConfigurationSize];
extern const double datasetXYZ2[kHosekWilkieConfigurationSize];
extern const double datasetXYZ3[kHosekWilkieConfigurationSize];

// Radiance tables of the X, Y and Z channels: the radiance the model's distribution is scaled by
// (the product is in the dataset's physical units; Y times 683 lm/W is luminance in cd/m2).
extern const double datasetXYZRad1[kHosekWilkieRadianceSize];
extern const double datasetXYZRad2[kHosekWilkieRadianceSize];
extern const double datasetXYZRad3[kHosekWilkieRadianceSize];

}  // namespace Nimbara
