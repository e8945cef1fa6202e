// The 4 x 4 matrix of the Direct3D 9 stand-in's transforms, row by row; D3DXMATRIX (d3dx10math.h)
// is one.
#pragma once

struct D3DMATRIX {
    float m[4][4];
};
