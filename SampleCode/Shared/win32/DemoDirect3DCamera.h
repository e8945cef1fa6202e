// The camera of the Direct3D examples (row vectors, D3DX and DirectXMath conventions): view =
// Translation(0, -100, forward) x RotationY(yaw) x RotationX(pitch / 2), the yaw factor being 3.14 /
// 180 per degree and the pitch factor half of it; projection = right-handed perspective, 30 degrees
// vertical, near 2, far 100000.
#pragma once

#include "DemoInput.h"

#include <DirectXMath.h>
#include <d3dx10math.h>

namespace NimbaraDemo {

constexpr float kDemoYawFactor = 0.017444444f;    // 3.14 / 180
constexpr float kDemoPitchFactor = 0.008722222f;  // 3.14 / 360
constexpr float kDemoFieldOfView = 0.5235988f;    // 30 degrees
constexpr float kDemoNear = 2;
constexpr float kDemoFar = 100000;

inline void DemoD3DXCamera(const DemoInput& input, float aspect, D3DXMATRIX* view, D3DXMATRIX* projection)
{
    D3DXMATRIX translation, yaw, pitch;
    D3DXMatrixTranslation(&translation, 0, -100, input.forward);
    D3DXMatrixRotationY(&yaw, input.yaw * kDemoYawFactor);
    D3DXMatrixRotationX(&pitch, input.pitch * kDemoPitchFactor);
    *view = translation * yaw * pitch;
    D3DXMatrixPerspectiveFovRH(projection, kDemoFieldOfView, aspect, kDemoNear, kDemoFar);
}

inline void DemoXMCamera(const DemoInput& input, float aspect, DirectX::XMFLOAT4X4* view,
                         DirectX::XMFLOAT4X4* projection)
{
    using namespace DirectX;
    XMStoreFloat4x4(view, XMMatrixTranslation(0, -100, input.forward) * XMMatrixRotationY(input.yaw * 0.017444445f) *
                              XMMatrixRotationX(input.pitch * kDemoPitchFactor));
    XMStoreFloat4x4(projection, XMMatrixPerspectiveFovRH(kDemoFieldOfView, aspect, kDemoNear, kDemoFar));
}

}  // namespace NimbaraDemo
