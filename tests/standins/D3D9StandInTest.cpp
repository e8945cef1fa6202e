// The Direct3D 9 stand-in and the D3DX / DirectXMath math stand-ins: device creation checks, locks
// kept inside their resources, scenes, the scripted device loss, reference counts; the matrix
// builders against their closed forms and against each other.
#include <D3D9StandIn.h>
#include <DirectXMath.h>
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Tests drive the fake through the ordinary Direct3D interfaces and use the StandIn9 functions to
// switch on faults and to read counters. The fixture clears that shared state, creates a Direct3D
// object and a device from Parameters, and on teardown releases both and requires that nothing is
// left alive, so a fixture test must release what it creates. The math tests need no device:
// points sent through Transform check the D3DX builders, whose matrices then serve as the
// reference for the DirectXMath ones.
D3DPRESENT_PARAMETERS Parameters()
{
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 8;
    p.BackBufferHeight = 4;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.hDeviceWindow = reinterpret_cast<HWND>(1);
    return p;
}

class D3D9 : public testing::Test
{
protected:
    void SetUp() override
    {
        // The counters and switches are reached without an object and outlast a test, so each
        // fixture test starts by clearing them.
        StandIn9::Reset();
        direct3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(direct3D, nullptr);
        D3DPRESENT_PARAMETERS p = Parameters();
        ASSERT_EQ(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
    }
    void TearDown() override
    {
        device->Release();
        direct3D->Release();
        // Read only after both releases: any buffer or texture a test forgot still counts as live
        // here. The Reset below must come last, because it would clear the counts being checked.
        EXPECT_EQ(StandIn9::LiveObjects(), 0);
        EXPECT_EQ(StandIn9::OverReleases(), 0);
        StandIn9::Reset();
    }
    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(D3D9, DeviceCreationChecksItsParameters)
{
    // Each entry spoils one thing in an otherwise valid request, so a refusal points at that check
    // alone. Lambdas without captures convert to the plain function pointer.
    const struct {
        const char* name;
        void (*change)(D3DPRESENT_PARAMETERS&, DWORD&);
    } cases[] = {
        {"no window", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.hDeviceWindow = nullptr; }},
        {"no width", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.BackBufferWidth = 0; }},
        {"another format", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.BackBufferFormat = D3DFMT_L8; }},
        {"two buffers", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.BackBufferCount = 2; }},
        {"another depth format", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.AutoDepthStencilFormat = D3DFMT_L8; }},
        {"both processings", [](D3DPRESENT_PARAMETERS&, DWORD& b) { b |= D3DCREATE_SOFTWARE_VERTEXPROCESSING; }},
        {"no processing", [](D3DPRESENT_PARAMETERS&, DWORD& b) { b = 0; }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one case's change out of the next.
        D3DPRESENT_PARAMETERS p = Parameters();
        DWORD behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        c.change(p, behaviour);
        // Starts non-null so that the null check below proves the failing call wrote its output.
        IDirect3DDevice9* made = reinterpret_cast<IDirect3DDevice9*>(1);
        EXPECT_EQ(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, behaviour, &p, &made),
                  D3DERR_INVALIDCALL)
            << c.name;
        EXPECT_EQ(made, nullptr) << c.name;
    }
    StandIn9::SoftwareVertexProcessingOnly(true);
    D3DCAPS9 caps = {};
    direct3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    EXPECT_EQ(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0u);
    // These parameters passed in SetUp, so only the switch set above can cause the refusal.
    D3DPRESENT_PARAMETERS p = Parameters();
    IDirect3DDevice9* made = nullptr;
    EXPECT_EQ(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &p, &made),
              D3DERR_INVALIDCALL)
        << "hardware processing without hardware transform";
}

TEST_F(D3D9, LocksStayInsideTheirResources)
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(128, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    // The buffer has 128 bytes. 120 + 8 ends exactly at its end and 120 + 9 is one byte over;
    // offset 129 is already outside, even with size 0. 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so a
    // check that simply adds the two would let it through.
    const struct {
        UINT offset, size;
        HRESULT result;
    } ranges[] = {{0, 0, D3D_OK},
                  {0, 128, D3D_OK},
                  {120, 8, D3D_OK},
                  {120, 9, D3DERR_INVALIDCALL},
                  {129, 0, D3DERR_INVALIDCALL},
                  {1, 0xFFFFFFFFu, D3DERR_INVALIDCALL}};
    for (const auto& r : ranges) {
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(r.offset, r.size, &data, 0), r.result) << r.offset << " + " << r.size;
        if (r.result == D3D_OK) {
            // The refused second lock must leave the first in place: the single Unlock that
            // follows has to succeed, and the one after the loop has to fail.
            EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL) << "locked twice";
            EXPECT_EQ(buffer->Unlock(), D3D_OK);
        }
    }
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(8, 8, 2, 0, D3DFMT_L8, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_GT(locked.Pitch, 8) << "rows padded, to catch code that ignores the pitch";
    // L8 takes one byte per texel, so Pitch + 1 is row 1, column 1. TextureBytes is read with rows
    // packed at the width of 8, where the same texel is byte 9.
    static_cast<BYTE*>(locked.pBits)[locked.Pitch + 1] = 7;
    texture->UnlockRect(0);
    EXPECT_EQ(StandIn9::TextureBytes(texture)[8 + 1], 7);
    texture->Release();
    buffer->Release();
}

// Does not use the fixture, whose teardown would fail on the deliberate extra release.
TEST(D3D9Objects, ADeviceHoldsItsDirect3DAndAReleaseTooManyIsCounted)
{
    StandIn9::Reset();
    IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = Parameters();
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &p, &device),
              D3D_OK);
    // Release returns the references that remain: the test's own is gone and the device's is left.
    // Releasing the device then drops that one too, which is why LiveObjects falls to 0.
    EXPECT_EQ(direct3D->Release(), 1u) << "the device holds it";
    EXPECT_EQ(StandIn9::LiveDevice(), device);
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(StandIn9::LiveObjects(), 0);
    EXPECT_EQ(StandIn9::LiveDevice(), nullptr);
    // Goes through a pointer whose count has already reached zero, so the fake must keep the
    // object callable after its last release.
    device->Release();
    EXPECT_EQ(StandIn9::OverReleases(), 1);
    StandIn9::NoDirect3D(true);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    // Clears NoDirect3D, so the next null comes from the wrong SDK version alone.
    StandIn9::Reset();
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION + 1), nullptr);
    StandIn9::Reset();
}

TEST_F(D3D9, ScenesPairAndALostDeviceComesBackAfterItsReset)
{
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    // A refused nested BeginScene leaves the first scene open, and one EndScene closes it.
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL) << "inside a scene";
    EXPECT_EQ(device->EndScene(), D3D_OK);

    StandIn9::LoseDevice(1);
    D3DPRESENT_PARAMETERS p = Parameters();
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK) << "lost only at the next present";
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // The order of these two calls matters: the first query after the loss reports DEVICELOST, and
    // the next reports DEVICENOTRESET, the state in which Reset is accepted. Present keeps failing
    // until then.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(StandIn9::Resets(), 1);
}

// Row vectors: p' = p x M.
void Transform(const D3DXMATRIX& m, const float p[4], float out[4])
{
    // The translation sits in row 3, so a point with w = 1 picks it up: (1, 0, 0, 1) moved by (1,
    // 2, 3) gives (2, 2, 3).
    for (int c = 0; c < 4; ++c)
        out[c] = p[0] * m(0, c) + p[1] * m(1, c) + p[2] * m(2, c) + p[3] * m(3, c);
}

TEST(D3DXMath, BuildersFollowTheirClosedForms)
{
    D3DXMATRIX m;
    float out[4];
    const float x[4] = {1, 0, 0, 1}, y[4] = {0, 1, 0, 1};
    Transform(*D3DXMatrixTranslation(&m, 1, 2, 3), x, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 3);
    const float quarter = 1.5707963f;
    Transform(*D3DXMatrixRotationY(&m, quarter), x, out);  // x turns towards -z
    EXPECT_NEAR(out[2], -1, 1e-6);
    Transform(*D3DXMatrixRotationX(&m, quarter), y, out);  // y turns towards z
    EXPECT_NEAR(out[2], 1, 1e-6);
    // 60 degrees vertically, aspect 2, near 1, far 101: a point on the near plane maps to depth 0, on
    // the far plane to 1; cot(30 degrees) = sqrt(3).
    D3DXMatrixPerspectiveFovRH(&m, 1.0471976f, 2, 1, 101);
    EXPECT_NEAR(m(1, 1), std::sqrt(3.0f), 1e-5);
    EXPECT_NEAR(m(0, 0), std::sqrt(3.0f) / 2, 1e-5);
    for (float depth : {1.0f, 101.0f}) {
        // A right-handed view looks along -z, so a point at distance d has z = -d and gets w = d.
        // Here m(2, 2) and m(3, 2) are both -1.01: distance 1 gives (1.01 - 1.01) / 1 = 0, and
        // distance 101 gives (102.01 - 1.01) / 101 = 1.
        const float p[4] = {0, 0, -depth, 1};
        Transform(m, p, out);
        EXPECT_NEAR(out[2] / out[3], depth == 1 ? 0 : 1, 1e-6);
    }
    // A product applies its left matrix first.
    D3DXMATRIX t, r;
    D3DXMatrixTranslation(&t, 1, 0, 0);
    D3DXMatrixRotationY(&r, quarter);
    const float origin[4] = {0, 0, 0, 1};
    // The origin moves to (1, 0, 0) and then turns to (0, 0, -1). In the other order the rotation
    // would leave it in place and z would end as 0.
    Transform(t * r, origin, out);
    EXPECT_NEAR(out[2], -1, 1e-6);
}

TEST(DirectXMathStandIn, GivesTheSameMatricesAsD3DX)
{
    using namespace DirectX;
    for (float angle : {-1.0f, 0.0f, 0.3f, 2.5f}) {
        D3DXMATRIX a, b, p;
        D3DXMatrixRotationY(&a, angle);
        D3DXMatrixRotationX(&b, angle / 2);
        D3DXMatrixPerspectiveFovRH(&p, 0.5235988f, 1.5f, 2, 100000);
        XMFLOAT4X4 x, q;
        XMStoreFloat4x4(&x, XMMatrixRotationY(angle) * XMMatrixRotationX(angle / 2));
        XMStoreFloat4x4(&q, XMMatrixPerspectiveFovRH(0.5235988f, 1.5f, 2, 100000));
        const D3DXMATRIX ab = a * b;
        // Compares bits, not values: even 0 against -0 would fail, so both libraries must round
        // alike at each step.
        EXPECT_EQ(std::memcmp(&x, &ab, sizeof(x)), 0) << angle;
        EXPECT_EQ(std::memcmp(&q, &p, sizeof(q)), 0) << angle;
    }
}

}  // namespace
