// D3DX 9 stand-in: what the Direct3D 9 example uses of it, the math (d3dx9math.h).
#pragma once

#include "d3d9.h"

#include <d3dx9math.h>
