// Control of the Direct3D 9 stand-in for tests: live objects, failures, scripted device loss and the
// draw log. Call StandIn9::Reset between runs (it frees every object, live or not).
#pragma once

#include "d3d9.h"

#include <vector>

namespace StandIn9 {

// Objects whose count is above 0, and releases of an object already at 0.
int LiveObjects();
int OverReleases();
void Reset();

// Failures: Direct3DCreate9 answers null while set; the next `count` CreateDevice calls fail;
// the adapter lacks hardware transform and lighting while set; texture creation or its lock fails.
void NoDirect3D(bool none);
void FailDeviceCreation(int count);
void SoftwareVertexProcessingOnly(bool software);
void FailTextureCreation(bool fail);
void FailTextureLock(bool fail);

// Device loss: the next Present answers D3DERR_DEVICELOST; then TestCooperativeLevel answers
// D3DERR_DEVICELOST for `lostPolls` calls and D3DERR_DEVICENOTRESET until Reset.
void LoseDevice(int lostPolls);
// The next `count` Reset calls fail with D3DERR_INVALIDCALL (the device stays lost).
void FailResets(int count);
int Resets();
int Presents();
int CooperativeLevelTests();

struct DrawRecord {
    D3DPRIMITIVETYPE type;
    UINT start;
    UINT primitives;
    DWORD fvf;
    IDirect3DVertexBuffer9* stream;  // not counted
    UINT stride;
    IDirect3DBaseTexture9* texture;  // stage 0, not counted
    bool inScene;
};
const std::vector<DrawRecord>& Draws();
// Scenes begun and ended since the last Reset.
int ScenesBegun();
int ScenesEnded();
// The last device made that is still alive (null if none), without a reference added.
IDirect3DDevice9* LiveDevice();
// The behaviour flags and present parameters of the last device made.
DWORD LastBehaviourFlags();
D3DPRESENT_PARAMETERS LastPresentParameters();
// Level 0 of a texture of the stand-in, row by row without the pitch padding (empty for another).
std::vector<uint8_t> TextureBytes(IDirect3DTexture9* texture);
// The bytes of a vertex buffer of the stand-in.
std::vector<uint8_t> VertexBytes(IDirect3DVertexBuffer9* buffer);

}  // namespace StandIn9
