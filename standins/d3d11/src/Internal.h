// What the files of the Direct3D 11 stand-in share: the tracked object base, the process-wide state
// behind D3D11StandIn.h, and the concrete resource and view types.
#pragma once

#include "D3D11StandIn.h"
#include "d3d11.h"
#include "d3dx11.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace StandIn {

// Every object of the stand-in: registered when made, dead (its holdings dropped) when its count
// reaches 0, freed by Reset.
class Tracked
{
public:
    explicit Tracked(const char* objectKind);
    virtual ~Tracked() = default;
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;

    UINT AddRefTracked();
    UINT ReleaseTracked();
    UINT Count() const { return refs; }
    const char* Kind() const { return kindName; }

protected:
    // Drops the references the object holds (called once, when it dies).
    virtual void Died() {}

private:
    const char* kindName;
    UINT refs = 1;
};

template <typename Interface> class Counted : public Interface, public Tracked
{
public:
    explicit Counted(const char* objectKind) : Tracked(objectKind) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_INVALIDARG;
        if (riid == IID_IUnknown) {
            AddRefTracked();
            *object = static_cast<IUnknown*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    UINT AddRef() override { return AddRefTracked(); }
    UINT Release() override { return ReleaseTracked(); }
};

// The tracked object behind an interface pointer of the stand-in, null for null.
Tracked* TrackedOf(IUnknown* object);

// Reference helpers for slots.
template <typename T> void AddRefOf(T* object)
{
    if (object)
        object->AddRef();
}
template <typename T> void ReleaseOf(T* object)
{
    if (object)
        object->Release();
}
// Stores `object` in `slot`, adding its reference and releasing the old one.
template <typename T> void Hold(T*& slot, T* object)
{
    AddRefOf(object);
    ReleaseOf(slot);
    slot = object;
}

// Process-wide state of the stand-in.
struct Global {
    std::mutex mutex;
    std::vector<Tracked*> objects;
    int overReleases = 0;
    int failNthCreate = 0;
    int createCalls = 0;
    int failMaps = 0;
    int failApplies = 0;
    bool failConversion = false;
    std::vector<QueryScript> queryScripts;
    int queryPolls = 0;
    int maps = 0;
    std::vector<DrawRecord> draws;
    int renderTargetClears = 0;
    int depthStencilClears = 0;
    int mipGenerations = 0;
    int invalidCalls = 0;
    std::vector<std::string> unknownEffectNames;
    std::vector<std::string> lastCompileMacros;
    std::vector<std::string> compiledFiles;
    int presents = 0;
    UINT lastSyncInterval = 0;
    int failDeviceCreation = 0;
};
Global& State();

// Counts a Create call; true when it is the one to fail.
bool CreateShouldFail();
bool TakeFailure(int& counter);
// Counts a call the API would reject or leave undefined.
void CountInvalidCall();

// Bytes per texel (per 4 x 4 block for BC1), 0 for an unknown format.
UINT FormatBytes(DXGI_FORMAT format);
bool IsBlockCompressed(DXGI_FORMAT format);

// One mip level of one array slice: a CPU block with padded pitches.
struct Subresource {
    UINT width = 0, height = 0, depth = 0;
    UINT rowPitch = 0, depthPitch = 0;
    std::vector<uint8_t> bytes;
    bool mapped = false;
};

// What the resources share: their storage, usage and access.
class ResourceData
{
public:
    virtual ~ResourceData() = default;
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
    UINT bindFlags = 0;
    UINT cpuAccess = 0;
    UINT miscFlags = 0;
    UINT mipLevels = 1;
    UINT arraySize = 1;
    std::vector<Subresource> subresources;
    ID3D11Device* device = nullptr;  // not counted
};

// The storage of any resource of the stand-in, null for another object.
ResourceData* DataOf(ID3D11Resource* resource);

// Views: the resource they hold and their description.
struct ViewData {
    virtual ~ViewData() = default;
    ID3D11Resource* resource = nullptr;  // counted
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    UINT firstMip = 0;
    UINT mipCount = 1;
    UINT firstSlice = 0;
    UINT sliceCount = 1;
};
ViewData* ViewOf(ID3D11View* view);

// A query's progress.
struct QueryData {
    virtual ~QueryData() = default;
    bool begun = false;
    bool ended = false;
    QueryScript script;
};
QueryData* QueryOf(ID3D11Asynchronous* query);

// The effect pass last applied on a context (the draw log names it).
struct AppliedPass {
    std::string effectFile;
    std::string technique;
    std::string pass;
};
void SetAppliedPass(ID3D11DeviceContext* context, const AppliedPass& pass);

// The input signature a pass or shader of the stand-in hands out.
constexpr char kSignatureMagic[] = "NBSIG1";

}  // namespace StandIn
