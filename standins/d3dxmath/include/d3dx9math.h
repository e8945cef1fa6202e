// D3DX 9 math stand-in: the same types and matrix builders as the D3DX 10 math (d3dx10math.h).
#pragma once

#include "d3dx10math.h"
