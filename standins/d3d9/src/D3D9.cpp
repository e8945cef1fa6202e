// The Direct3D 9 stand-in (see d3d9.h for what it emulates and pretends). One thread: the program's.
#include "D3D9StandIn.h"

#include <cstring>
#include <map>
#include <memory>

namespace StandIn9 {
namespace {

class Object;

struct State {
    std::vector<std::unique_ptr<Object>> objects;
    int overReleases = 0;
    bool noDirect3D = false;
    // Countdown: each CreateDevice call with a usable output pointer takes one off and fails until
    // it reaches 0.
    int failDevices = 0;
    bool softwareOnly = false;
    bool failTextures = false;
    bool failTextureLock = false;
    bool loseAtPresent = false;
    // How many TestCooperativeLevel calls on a lost device still answer D3DERR_DEVICELOST. Reset
    // is refused until this reaches 0.
    int lostPolls = 0;
    int resets = 0;
    int failResets = 0;
    int presents = 0;
    int cooperativeTests = 0;
    std::vector<DrawRecord> draws;
    int scenesBegun = 0;
    int scenesEnded = 0;
    DWORD lastBehaviour = 0;
    D3DPRESENT_PARAMETERS lastParameters = {};
};

// The function-local static is built on first use, so the free functions and the objects can reach
// it without depending on initialisation order.
State& S()
{
    static State state;
    return state;
}

// Every object: counted, dead at 0 (kept until Reset so a release too many is counted).
class Object
{
public:
    virtual ~Object() = default;
    // A dead object stays dead: at 0 the count is not raised again and the call returns 0.
    ULONG Add() { return refs ? ++refs : 0; }
    // Died runs once, on the step from 1 to 0. The object's memory stays with State, so a further
    // Release lands here harmlessly, is counted in overReleases and never makes the count wrap
    // below 0.
    ULONG Drop()
    {
        if (refs == 0) {
            ++S().overReleases;
            return 0;
        }
        if (--refs == 0)
            Died();
        return refs;
    }
    bool Live() const { return refs > 0; }

protected:
    // Hook for giving back references held on other objects. It frees no memory.
    virtual void Died() {}

private:
    // Starts at 1, the reference that belongs to whoever called the create function, as COM
    // expects.
    ULONG refs = 1;
};

// State takes ownership and the caller gets a plain pointer. Growth of the vector moves the
// unique_ptrs, not the objects, so that pointer stays valid until Reset.
template <typename T, typename... Args> T* Make(Args&&... args)
{
    auto made = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = made.get();
    S().objects.push_back(std::move(made));
    return raw;
}

class VertexBuffer : public IDirect3DVertexBuffer9, public Object
{
public:
    explicit VertexBuffer(UINT length) : bytes(length, 0) {}
    ULONG AddRef() override { return Add(); }
    ULONG Release() override { return Drop(); }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD) override
    {
        // Checking offset first keeps the subtraction from wrapping. With 100 bytes, offset 90 and
        // size 20, 20 > 10 is refused. A second Lock before Unlock is refused too.
        if (!data || locked || offset > bytes.size() || size > bytes.size() - offset)
            return D3DERR_INVALIDCALL;
        locked = true;
        *data = bytes.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override
    {
        if (!locked)
            return D3DERR_INVALIDCALL;
        locked = false;
        return D3D_OK;
    }
    std::vector<uint8_t> bytes;
    bool locked = false;
};

class Texture : public IDirect3DTexture9, public Object
{
public:
    // The pitch is the row rounded up to 16 bytes plus 16 more, so it always exceeds rowBytes: 5
    // one-byte texels give 16 + 16 = 32. Code that copies the image as one tight block therefore
    // puts its rows in the wrong place, and bytes nobody wrote read as 0xCD.
    Texture(UINT w, UINT h, UINT texelBytes)
        : width(w), height(h), rowBytes(w * texelBytes), pitch((w * texelBytes + 15) / 16 * 16 + 16),
          bytes(static_cast<size_t>(pitch) * h, 0xCD)
    {
    }
    ULONG AddRef() override { return Add(); }
    ULONG Release() override { return Drop(); }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD) override
    {
        // Only a lock of the whole of level 0 is supported, one at a time; a partial rectangle is
        // refused.
        if (S().failTextureLock || level != 0 || !lockedRect || rect || locked)
            return D3DERR_INVALIDCALL;
        locked = true;
        lockedRect->Pitch = static_cast<INT>(pitch);
        lockedRect->pBits = bytes.data();
        return D3D_OK;
    }
    HRESULT UnlockRect(UINT level) override
    {
        if (level != 0 || !locked)
            return D3DERR_INVALIDCALL;
        locked = false;
        return D3D_OK;
    }
    // The order of these members matters: they are initialised as declared, and bytes is sized
    // from pitch and height.
    UINT width, height, rowBytes, pitch;
    std::vector<uint8_t> bytes;
    bool locked = false;
};

// A device holds one counted reference on its Direct3D object and one on each bound texture and
// vertex buffer, all returned in Died. Loss runs in a cycle: Present sets lost,
// TestCooperativeLevel counts the polls down, and a successful Reset clears it.
class Device : public IDirect3DDevice9, public Object
{
public:
    Device(IDirect3D9* owner, const D3DPRESENT_PARAMETERS& p) : direct3D(owner), parameters(p)
    {
        // Keeps the Direct3D object live until the device dies, even if the program releases its
        // own reference first.
        direct3D->AddRef();
        std::memset(renderStates, 0, sizeof(renderStates));
        std::memset(samplerStates, 0, sizeof(samplerStates));
    }
    ULONG AddRef() override { return Add(); }
    ULONG Release() override { return Drop(); }

    // With lostPolls at 2, a lost device answers D3DERR_DEVICELOST twice and then
    // D3DERR_DEVICENOTRESET on each call until Reset succeeds.
    HRESULT TestCooperativeLevel() override
    {
        ++S().cooperativeTests;
        if (!lost)
            return D3D_OK;
        if (S().lostPolls > 0) {
            --S().lostPolls;
            return D3DERR_DEVICELOST;
        }
        return D3DERR_DEVICENOTRESET;
    }
    HRESULT Reset(D3DPRESENT_PARAMETERS* p) override
    {
        // A call refused here, for a null argument, an open scene or polls still to come, does not
        // use up one of the failures counted in failResets.
        if (!p || inScene || (lost && S().lostPolls > 0))
            return D3DERR_INVALIDCALL;
        if (S().failResets > 0) {
            --S().failResets;
            return D3DERR_INVALIDCALL;
        }
        ++S().resets;
        // Only the parameters and the lost flag change; render states, transforms, lights and
        // bindings stay as they were.
        parameters = *p;
        lost = false;
        return D3D_OK;
    }
    HRESULT BeginScene() override
    {
        if (inScene)
            return D3DERR_INVALIDCALL;
        inScene = true;
        ++S().scenesBegun;
        return D3D_OK;
    }
    HRESULT EndScene() override
    {
        if (!inScene)
            return D3DERR_INVALIDCALL;
        inScene = false;
        ++S().scenesEnded;
        return D3D_OK;
    }
    // The call is counted even when the device is or becomes lost. loseAtPresent works once: the
    // Present that consumes it already returns D3DERR_DEVICELOST.
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override
    {
        if (inScene)
            return D3DERR_INVALIDCALL;
        ++S().presents;
        if (S().loseAtPresent) {
            S().loseAtPresent = false;
            lost = true;
        }
        return lost ? D3DERR_DEVICELOST : D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override
    {
        // Only the view and projection transforms are accepted; any other state is refused.
        if (!matrix || (state != D3DTS_VIEW && state != D3DTS_PROJECTION))
            return D3DERR_INVALIDCALL;
        transforms[state] = *matrix;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override
    {
        // A transform that was never set is an error here, not an identity matrix.
        auto found = transforms.find(state);
        if (!matrix || found == transforms.end())
            return D3DERR_INVALIDCALL;
        *matrix = found->second;
        return D3D_OK;
    }
    // The viewport always covers the whole back buffer, so its size follows the parameters of the
    // last successful Reset.
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override
    {
        if (!viewport)
            return D3DERR_INVALIDCALL;
        *viewport = {0, 0, parameters.BackBufferWidth, parameters.BackBufferHeight, 0, 1};
        return D3D_OK;
    }
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override
    {
        if (!light)
            return D3DERR_INVALIDCALL;
        lights[index] = *light;
        return D3D_OK;
    }
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override
    {
        auto found = lights.find(index);
        if (!light || found == lights.end())
            return D3DERR_INVALIDCALL;
        *light = found->second;
        return D3D_OK;
    }
    HRESULT LightEnable(DWORD index, BOOL enable) override
    {
        lightEnabled[index] = enable != FALSE;
        return D3D_OK;
    }
    // count is tested before operator[], so asking about an unknown light adds no entry and yields
    // FALSE.
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override
    {
        if (!enable)
            return D3DERR_INVALIDCALL;
        *enable = lightEnabled.count(index) && lightEnabled[index] ? TRUE : FALSE;
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        if (state >= kD3D9RenderStateCount)
            return D3DERR_INVALIDCALL;
        renderStates[state] = value;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override
    {
        if (!value || state >= kD3D9RenderStateCount)
            return D3DERR_INVALIDCALL;
        *value = renderStates[state];
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* m) override
    {
        if (!m)
            return D3DERR_INVALIDCALL;
        material = *m;
        return D3D_OK;
    }
    HRESULT GetMaterial(D3DMATERIAL9* m) override
    {
        if (!m)
            return D3DERR_INVALIDCALL;
        *m = material;
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override
    {
        if (stage != 0)
            return D3DERR_INVALIDCALL;
        // The new texture is referenced before the old one is released. When the same texture is
        // bound again and the device holds its only reference, the count goes 1, 2, 1; the other
        // order would reach 0 and kill it.
        if (texture)
            texture->AddRef();
        if (texture0)
            texture0->Release();
        texture0 = texture;
        return D3D_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        if (sampler != 0 || type >= kD3D9SamplerStateCount)
            return D3DERR_INVALIDCALL;
        samplerStates[type] = value;
        return D3D_OK;
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override
    {
        if (!value || sampler != 0 || type >= kD3D9SamplerStateCount)
            return D3DERR_INVALIDCALL;
        *value = samplerStates[type];
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT, UINT streamStride) override
    {
        if (stream != 0)
            return D3DERR_INVALIDCALL;
        // Same order as in SetTexture, for the same reason: rebinding the current buffer must not
        // let its count touch 0.
        if (buffer)
            buffer->AddRef();
        if (stream0)
            stream0->Release();
        stream0 = buffer;
        stride = streamStride;
        return D3D_OK;
    }
    HRESULT SetFVF(DWORD format) override
    {
        fvf = format;
        return D3D_OK;
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override
    {
        // Drawing outside a scene is not refused; inScene goes into the record so that it can be
        // checked afterwards. The record shows the bindings, stride and format at this moment and
        // adds no reference to the buffer or texture.
        if (!stream0 || count == 0)
            return D3DERR_INVALIDCALL;
        S().draws.push_back({type, start, count, fvf, stream0, stride, texture0, inScene});
        return D3D_OK;
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** buffer, HANDLE*) override
    {
        if (!buffer || length == 0)
            return D3DERR_INVALIDCALL;
        *buffer = Make<VertexBuffer>(length);
        return D3D_OK;
    }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD, D3DFORMAT format, D3DPOOL,
                          IDirect3DTexture9** texture, HANDLE*) override
    {
        if (!texture)
            return D3DERR_INVALIDCALL;
        *texture = nullptr;
        // The requested failure comes before the format and size checks, and the output is already
        // null by then.
        if (S().failTextures)
            return D3DERR_OUTOFVIDEOMEMORY;
        // 0 marks an unsupported format and is refused just below. The limit of 4096 texels a side
        // also keeps the row and pitch arithmetic in Texture far from overflow.
        const UINT texelBytes = format == D3DFMT_A8R8G8B8 ? 4 : format == D3DFMT_L8 ? 1 : 0;
        if (texelBytes == 0 || levels != 1 || width == 0 || height == 0 || width > 4096 || height > 4096)
            return D3DERR_INVALIDCALL;
        *texture = Make<Texture>(width, height, texelBytes);
        return D3D_OK;
    }

protected:
    // Unbinding through the setters releases the texture and buffer and nulls the members, so
    // neither can be released twice. The reference taken on the Direct3D object in the constructor
    // is returned last.
    void Died() override
    {
        SetTexture(0, nullptr);
        SetStreamSource(0, nullptr, 0, 0);
        direct3D->Release();
    }

private:
    IDirect3D9* direct3D;
    D3DPRESENT_PARAMETERS parameters;
    bool lost = false;
    bool inScene = false;
    std::map<UINT, D3DMATRIX> transforms;
    std::map<DWORD, D3DLIGHT9> lights;
    std::map<DWORD, bool> lightEnabled;
    DWORD renderStates[kD3D9RenderStateCount];
    DWORD samplerStates[kD3D9SamplerStateCount];
    D3DMATERIAL9 material = {};
    IDirect3DBaseTexture9* texture0 = nullptr;
    IDirect3DVertexBuffer9* stream0 = nullptr;
    UINT stride = 0;
    DWORD fvf = 0;
};

class Direct3D : public IDirect3D9, public Object
{
public:
    ULONG AddRef() override { return Add(); }
    ULONG Release() override { return Drop(); }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        if (!caps || adapter != D3DADAPTER_DEFAULT)
            return D3DERR_INVALIDCALL;
        *caps = {type, adapter, S().softwareOnly ? 0u : D3DDEVCAPS_HWTRANSFORMANDLIGHT};
        return D3D_OK;
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE, HWND window, DWORD behaviour, D3DPRESENT_PARAMETERS* p,
                         IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        // Counted down before the arguments are checked, so a call with bad arguments uses up a
        // failure as well.
        if (S().failDevices > 0) {
            --S().failDevices;
            return D3DERR_INVALIDCALL;
        }
        const DWORD processing =
            behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING);
        // Exactly one of the two flags must be set: with neither, processing is 0, and with both
        // it equals neither constant.
        const bool oneProcessing =
            processing == D3DCREATE_SOFTWARE_VERTEXPROCESSING || processing == D3DCREATE_HARDWARE_VERTEXPROCESSING;
        // Either window will do, and the depth format matters only when an automatic depth buffer
        // is asked for.
        if (adapter != D3DADAPTER_DEFAULT || !p || !oneProcessing ||
            (processing == D3DCREATE_HARDWARE_VERTEXPROCESSING && S().softwareOnly) || !(window || p->hDeviceWindow) ||
            p->BackBufferWidth == 0 || p->BackBufferHeight == 0 || p->BackBufferFormat != D3DFMT_A8R8G8B8 ||
            p->BackBufferCount != 1 || (p->EnableAutoDepthStencil && p->AutoDepthStencilFormat != D3DFMT_D24S8))
            return D3DERR_INVALIDCALL;
        // Recorded only for an accepted call, so refused attempts leave the previous values in
        // place.
        S().lastBehaviour = behaviour;
        S().lastParameters = *p;
        *device = Make<Device>(this, *p);
        return D3D_OK;
    }
};

// Turns an interface pointer back into the concrete object by comparing addresses, without
// dereferencing the argument, so an unknown or null pointer gives nullptr. The static_cast matters
// because the interface and Object are separate bases and may sit at different addresses. Dead
// objects are found too.
template <typename T, typename Interface> T* Find(Interface* object)
{
    for (const auto& o : S().objects) {
        auto* found = dynamic_cast<T*>(o.get());
        if (found && static_cast<Interface*>(found) == object)
            return found;
    }
    return nullptr;
}

}  // namespace

int LiveObjects()
{
    int live = 0;
    for (const auto& o : S().objects)
        live += o->Live() ? 1 : 0;
    return live;
}
int OverReleases()
{
    return S().overReleases;
}
// Destroys every object, live or not, so all interface pointers handed out earlier become invalid.
// Died is not run, and counts, records and requested failures go back to their defaults.
void Reset()
{
    S() = State();
}

void NoDirect3D(bool none)
{
    S().noDirect3D = none;
}
void FailDeviceCreation(int count)
{
    S().failDevices = count > 0 ? count : 0;
}
void SoftwareVertexProcessingOnly(bool software)
{
    S().softwareOnly = software;
}
void FailTextureCreation(bool fail)
{
    S().failTextures = fail;
}
void FailTextureLock(bool fail)
{
    S().failTextureLock = fail;
}

// The loss happens at the next Present, not now. After LoseDevice(2), that Present fails, two
// polls report the device lost, and the third reports that it can be reset. Negative counts become
// 0.
void LoseDevice(int lostPolls)
{
    S().loseAtPresent = true;
    S().lostPolls = lostPolls > 0 ? lostPolls : 0;
}
void FailResets(int count)
{
    S().failResets = count > 0 ? count : 0;
}
int Resets()
{
    return S().resets;
}
int Presents()
{
    return S().presents;
}
int CooperativeLevelTests()
{
    return S().cooperativeTests;
}
// Refers to the live list: later draws extend it and Reset empties it, so copy it to keep a
// snapshot.
const std::vector<DrawRecord>& Draws()
{
    return S().draws;
}
int ScenesBegun()
{
    return S().scenesBegun;
}
int ScenesEnded()
{
    return S().scenesEnded;
}
DWORD LastBehaviourFlags()
{
    return S().lastBehaviour;
}
D3DPRESENT_PARAMETERS LastPresentParameters()
{
    return S().lastParameters;
}

// Searches from the newest object back, so a re-created device is found before older ones. No
// reference is added for the caller.
IDirect3DDevice9* LiveDevice()
{
    for (auto it = S().objects.rbegin(); it != S().objects.rend(); ++it) {
        auto* device = dynamic_cast<Device*>(it->get());
        if (device && device->Live())
            return device;
    }
    return nullptr;
}

// Returns the rows without their padding. A 5 x 2 one-byte texture has a pitch of 32, so bytes 0
// to 4 and 32 to 36 are joined into 10. A released texture can still be read until Reset; an
// unknown one gives an empty result.
std::vector<uint8_t> TextureBytes(IDirect3DTexture9* texture)
{
    Texture* found = Find<Texture>(texture);
    std::vector<uint8_t> out;
    if (!found)
        return out;
    for (UINT row = 0; row < found->height; ++row) {
        const uint8_t* start = &found->bytes[static_cast<size_t>(row) * found->pitch];
        out.insert(out.end(), start, start + found->rowBytes);
    }
    return out;
}

std::vector<uint8_t> VertexBytes(IDirect3DVertexBuffer9* buffer)
{
    VertexBuffer* found = Find<VertexBuffer>(buffer);
    return found ? found->bytes : std::vector<uint8_t>();
}

}  // namespace StandIn9

// Any other SDK version gives null, as does NoDirect3D(true). Otherwise each call makes a new
// object that the caller must release.
IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (StandIn9::S().noDirect3D || sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    return StandIn9::Make<StandIn9::Direct3D>();
}
