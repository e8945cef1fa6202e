// The registry, the control functions, and the device with the objects it creates.
#include "Internal.h"

#include <algorithm>
#include <cstdio>
#include <new>

// Keeps a process-wide registry of counted objects, offers switches and counters to steer and
// watch them, and builds the device whose Create methods fill that registry. A Create call first
// asks CreateShouldFail, then validates its arguments, then makes an object whose single reference
// belongs to the caller. At count 0 an object drops what it holds but stays registered, so late
// calls on it can still be counted; Reset deletes what is registered. The counters live in State()
// behind one non-recursive mutex. DataOf, ViewOf and QueryOf lead from an interface pointer to the
// storage behind it.
const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool operator==(const GUID& a, const GUID& b)
{
    // A GUID is 4 + 2 + 2 + 8 bytes with no padding, so comparing raw memory compares exactly the
    // fields.
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

namespace StandIn {

// The returned reference belongs to the device: its constructor stores it and Died gives it back.
ID3D11DeviceContext* MakeImmediateContext(ID3D11Device* device);

// Takes no lock itself, so it may be called with the mutex held. Code that holds the mutex must
// not call a function that locks it again, such as CountInvalidCall, because std::mutex is not
// recursive.
Global& State()
{
    static Global* state = new Global();  // outlives every static object that may release
    return *state;
}

// Registers the object with the count of 1 that the header sets. The destructor does not
// unregister it, so deleting an object anywhere but in Reset would leave a dangling pointer in the
// list.
Tracked::Tracked(const char* objectKind) : kindName(objectKind)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().objects.push_back(this);
}

UINT Tracked::AddRefTracked()
{
    // A dead object stays at 0 and is not revived. Its memory is still there until Reset, which is
    // what makes this test possible.
    if (refs == 0) {
        std::lock_guard<std::mutex> lock(State().mutex);
        ++State().overReleases;  // a dead object is used again
        return 0;
    }
    return ++refs;
}

UINT Tracked::ReleaseTracked()
{
    if (refs == 0) {
        std::lock_guard<std::mutex> lock(State().mutex);
        ++State().overReleases;
        return 0;
    }
    // Died runs once, on the step from 1 to 0, and without the mutex. It may release other
    // objects, which can die in turn or lock the mutex to record an over-release.
    if (--refs == 0)
        Died();
    return refs;
}

Tracked* TrackedOf(IUnknown* object)
{
    // A cross-cast at run time: the interface and Tracked are sibling bases of Counted. An object
    // that has no Tracked base gives null.
    return object ? dynamic_cast<Tracked*>(object) : nullptr;
}

// Uses up one of a number of pending failures: a counter of 2 makes the next two calls return true
// and the third false. The mutex is taken here, so the caller must not hold it, and the counter
// should be a field of State() to be guarded by it.
bool TakeFailure(int& counter)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    if (counter <= 0)
        return false;
    --counter;
    return true;
}

bool CreateShouldFail()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    Global& state = State();
    // Counted before the Create methods look at their arguments, so rejected and injected failures
    // are included in CreateCalls.
    ++state.createCalls;
    if (state.failNthCreate <= 0)
        return false;
    // Fires once. With 3 set, the calls see 2, 1 and 0, and the third fails; the counter then
    // rests at 0, which the test above treats as off.
    return --state.failNthCreate == 0;
}

int LiveObjects()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    // The registry keeps dead objects too, so the count must be filtered by references.
    return static_cast<int>(std::count_if(State().objects.begin(), State().objects.end(),
                                          [](const Tracked* object) { return object->Count() > 0; }));
}

int LiveObjects(const char* kind)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return static_cast<int>(
        std::count_if(State().objects.begin(), State().objects.end(), [kind](const Tracked* object) {
            // Compares the text of the kind given at construction, such as "Texture2D", exactly
            // and with case.
            return object->Count() > 0 && std::strcmp(object->Kind(), kind) == 0;
        }));
}

std::string DescribeLiveObjects()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    std::string text;
    for (const Tracked* object : State().objects) {
        // One line per live object in order of creation, for example "Buffer refs=2". The text is
        // empty when nothing is alive.
        if (object->Count() > 0)
            text += std::string(object->Kind()) + " refs=" + std::to_string(object->Count()) + "\n";
    }
    return text;
}

int OverReleases()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().overReleases;
}

UINT RefCount(IUnknown* object)
{
    const Tracked* tracked = TrackedOf(object);
    // 0 can mean a null pointer, an object without a Tracked base or a dead object. After Reset
    // the pointer itself is invalid and must not be passed.
    return tracked ? tracked->Count() : 0;
}

// Deletes the registered objects, live ones included, and puts the counters and switches back to
// their starting values. Pointers obtained earlier, the device and its context among them, dangle
// afterwards.
void Reset()
{
    std::vector<Tracked*> objects;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // The list is taken out under the lock and deleted outside it, so a destructor that needed
        // the mutex would not deadlock.
        objects.swap(State().objects);
    }
    // Plain deletion calls neither Release nor Died, so the order does not matter: a view deleted
    // after its texture does not touch it.
    for (Tracked* object : objects)
        delete object;
    std::lock_guard<std::mutex> lock(State().mutex);
    Global& state = State();
    state.objects.clear();
    state.overReleases = 0;
    state.failNthCreate = 0;
    state.createCalls = 0;
    state.failMaps = 0;
    state.failApplies = 0;
    state.failConversion = false;
    state.queryScripts.clear();
    state.queryPolls = 0;
    state.maps = 0;
    state.draws.clear();
    state.renderTargetClears = 0;
    state.depthStencilClears = 0;
    state.mipGenerations = 0;
    state.invalidCalls = 0;
    state.unknownEffectNames.clear();
    state.lastCompileMacros.clear();
    state.compiledFiles.clear();
    state.presents = 0;
    state.lastSyncInterval = 0;
    state.failDeviceCreation = 0;
}

// Counts from this call on, whatever CreateCalls says: 1 fails the next Create. A value of 0 or
// less switches the failure off.
void FailNthCreate(int nth)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().failNthCreate = nth;
}

int CreateCalls()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().createCalls;
}

void FailMaps(int count)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    // Replaces the number still pending instead of adding to it, so 0 cancels.
    State().failMaps = count;
}

void FailApplies(int count)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().failApplies = count;
}

void FailTextureConversion(bool fail)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().failConversion = fail;
}

void ScriptQuery(const QueryScript& script)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    // Scripts queue up in the order given, and the script is copied.
    State().queryScripts.push_back(script);
}

int Maps()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().maps;
}

int QueryPolls()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().queryPolls;
}

// Hands out the live log, not a copy. Reset empties it, so copy the records that must outlast a
// Reset.
const std::vector<DrawRecord>& Draws()
{
    return State().draws;
}

int RenderTargetClears()
{
    return State().renderTargetClears;
}

int DepthStencilClears()
{
    return State().depthStencilClears;
}

int MipGenerations()
{
    return State().mipGenerations;
}

// Locks the mutex itself, so it must be called without it.
void CountInvalidCall()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    ++State().invalidCalls;
}

int InvalidCalls()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().invalidCalls;
}

const std::vector<std::string>& UnknownEffectNames()
{
    return State().unknownEffectNames;
}

const std::vector<std::string>& LastCompileMacros()
{
    return State().lastCompileMacros;
}

const std::vector<std::string>& CompiledFiles()
{
    return State().compiledFiles;
}

// A result of 0 doubles as the test for support: ValidTexture and CreateInputLayout refuse such a
// format. A format added here becomes creatable as a texture at once, so its size must be right,
// since pitches and copies are derived from it.
UINT FormatBytes(DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        return 16;
    case DXGI_FORMAT_R32G32B32_FLOAT:
        return 12;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R32G32_FLOAT:
    case DXGI_FORMAT_BC1_UNORM:  // per 4 x 4 block
        return 8;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R32_UINT:
        return 4;
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_R16_UINT:
        return 2;
    case DXGI_FORMAT_R8_UNORM:
        return 1;
    default:
        return 0;
    }
}

// Formats named here are measured in 4 x 4 blocks by MakeSubresource and FillFromData, and
// ValidTexture limits their size and binding.
bool IsBlockCompressed(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_BC1_UNORM;
}

namespace {

// The largest side that CreateTexture2D accepts; the smaller limit below serves CreateTexture3D,
// depth included.
constexpr UINT kMaxTextureSize = 16384;
constexpr UINT kMaxTexture3DSize = 2048;

// Pitches padded beyond the tight size: rows to a multiple of 16 plus 16 bytes, slices 64 bytes.
Subresource MakeSubresource(DXGI_FORMAT format, UINT width, UINT height, UINT depth)
{
    Subresource sub;
    sub.width = width;
    sub.height = height;
    sub.depth = depth;
    UINT rowBytes = width * FormatBytes(format);
    UINT rows = height;
    if (IsBlockCompressed(format)) {
        // Rounds up to whole blocks: a BC1 level 10 texels wide has 3 blocks, or 24 bytes, in a
        // row. Heights are rounded the same way, so a 2 x 2 mip still gets one block.
        rowBytes = std::max(1u, (width + 3) / 4) * FormatBytes(format);
        rows = std::max(1u, (height + 3) / 4);
    }
    // Five R8G8B8A8 texels take 20 bytes, which round up to 32 and become a pitch of 48. With 3
    // rows the slice pitch is 48 * 3 + 64 = 208. Code that steps by width * 4 therefore lands in
    // the wrong place.
    sub.rowPitch = (rowBytes + 15) / 16 * 16 + 16;
    sub.depthPitch = sub.rowPitch * rows + 64;
    // The storage is zeroed, so a texture made without data reads as zeros.
    sub.bytes.assign(static_cast<size_t>(sub.depthPitch) * depth, 0);
    return sub;
}

// Halves the largest side, rounding down, until it is 1: 5 x 3 goes 5, 2, 1 and has 3 levels, and
// 256 x 64 has 9. The shorter sides do not matter, as they stay at 1 once they get there.
UINT FullMipCount(UINT width, UINT height, UINT depth)
{
    UINT levels = 1;
    UINT largest = std::max(width, std::max(height, depth));
    while (largest > 1) {
        largest /= 2;
        ++levels;
    }
    return levels;
}

// Usage against CPU access and binding, as the API requires them.
bool UsageAllowed(D3D11_USAGE usage, UINT bindFlags, UINT cpuAccess, bool hasData)
{
    // Dynamic needs write access alone and some binding, staging needs the reverse, CPU access and
    // no binding. There is no default label; a value outside the enumeration falls through to the
    // refusal below.
    switch (usage) {
    case D3D11_USAGE_DEFAULT:
        return cpuAccess == 0;
    case D3D11_USAGE_IMMUTABLE:
        return cpuAccess == 0 && hasData;
    case D3D11_USAGE_DYNAMIC:
        return cpuAccess == D3D11_CPU_ACCESS_WRITE && bindFlags != 0;
    case D3D11_USAGE_STAGING:
        return bindFlags == 0 && cpuAccess != 0;
    }
    return false;
}

// Copies row by row because the two sides have different pitches; rowBytes is the tight length, so
// the padding stays zero. With a depth of 1 the slice pitch is multiplied by 0, which is why a 2D
// caller may leave it at 0. For block formats, rows counts rows of blocks.
void CopyInitialData(Subresource& sub, const D3D11_SUBRESOURCE_DATA& data, UINT rowBytes, UINT rows)
{
    const auto* source = static_cast<const uint8_t*>(data.pSysMem);
    for (UINT z = 0; z < sub.depth; ++z) {
        for (UINT y = 0; y < rows; ++y) {
            std::memcpy(
                sub.bytes.data() + static_cast<size_t>(z) * sub.depthPitch + static_cast<size_t>(y) * sub.rowPitch,
                source + static_cast<size_t>(z) * data.SysMemSlicePitch + static_cast<size_t>(y) * data.SysMemPitch,
                rowBytes);
        }
    }
}

// Common base of what the device creates. It remembers the owner without a reference, so a child
// does not keep the device alive, and a forgotten child does not show up as an extra device
// reference.
template <typename Interface> class DeviceChild : public Counted<Interface>
{
public:
    DeviceChild(const char* kind, ID3D11Device* owner) : Counted<Interface>(kind), device(owner) {}
    void GetDevice(ID3D11Device** out) override
    {
        if (!out)
            return;
        *out = device;
        // The caller receives a reference of its own and must release it.
        AddRefOf(device);
    }

protected:
    ID3D11Device* device;  // not counted: the device outlives what it made in every sound program
};

// Joins the interface side, with its count, to the ResourceData side, with the storage. The
// device's Create methods fill in the data after construction.
template <typename Interface> class Resource : public DeviceChild<Interface>, public ResourceData
{
public:
    Resource(const char* kind, ID3D11Device* owner) : DeviceChild<Interface>(kind, owner)
    {
        // DeviceChild has a member of the same name. The qualified name sets the one that code
        // holding just a ResourceData can read.
        ResourceData::device = owner;
    }
    void GetType(D3D11_RESOURCE_DIMENSION* out) override
    {
        if (out)
            *out = dimension;
    }

protected:
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity. It
    // matters because a dead resource stays registered until Reset.
    void Died() override { std::vector<Subresource>().swap(subresources); }
};

class Buffer : public Resource<ID3D11Buffer>
{
public:
    Buffer(ID3D11Device* owner, const D3D11_BUFFER_DESC& bufferDesc) : Resource("Buffer", owner), desc(bufferDesc) {}
    void GetDesc(D3D11_BUFFER_DESC* out) override
    {
        if (out)
            *out = desc;
    }
    D3D11_BUFFER_DESC desc;
};

// The description kept here is the one CreateTexture2D completed, so GetDesc reports the real
// number of mip levels even if the caller asked with 0.
class Texture2D : public Resource<ID3D11Texture2D>
{
public:
    Texture2D(ID3D11Device* owner, const D3D11_TEXTURE2D_DESC& textureDesc)
        : Resource("Texture2D", owner), desc(textureDesc)
    {
    }
    void GetDesc(D3D11_TEXTURE2D_DESC* out) override
    {
        if (out)
            *out = desc;
    }
    D3D11_TEXTURE2D_DESC desc;
};

class Texture3D : public Resource<ID3D11Texture3D>
{
public:
    Texture3D(ID3D11Device* owner, const D3D11_TEXTURE3D_DESC& textureDesc)
        : Resource("Texture3D", owner), desc(textureDesc)
    {
    }
    void GetDesc(D3D11_TEXTURE3D_DESC* out) override
    {
        if (out)
            *out = desc;
    }
    D3D11_TEXTURE3D_DESC desc;
};

// A view with a counted reference to its resource. The creator may release the texture straight
// away, and it stays alive until the view dies.
template <typename Interface, typename Desc> class View : public DeviceChild<Interface>, public ViewData
{
public:
    View(const char* kind, ID3D11Device* owner, ID3D11Resource* viewed, const Desc& viewDesc)
        : DeviceChild<Interface>(kind, owner), desc(viewDesc)
    {
        resource = viewed;
        // Matched by the release in Died. The pointer must not be null; the Create methods make
        // sure of that through DataOf.
        resource->AddRef();
    }
    void GetResource(ID3D11Resource** out) override
    {
        if (!out)
            return;
        *out = resource;
        AddRefOf(resource);
    }
    void GetDesc(Desc* out) override
    {
        if (out)
            *out = desc;
    }
    Desc desc;

protected:
    void Died() override
    {
        // This may be the last reference, in which case the resource dies inside the view's own
        // Died. The pointer is then cleared because the dead view still exists, and GetResource on
        // it gives null.
        ReleaseOf(resource);
        resource = nullptr;
    }
};

// Holds no resource: the pointer in ViewData stays null, so GetResource hands out null and Died
// has nothing to release.
class UnorderedAccessView : public DeviceChild<ID3D11UnorderedAccessView>, public ViewData
{
public:
    UnorderedAccessView(ID3D11Device* owner) : DeviceChild("UnorderedAccessView", owner) {}
    void GetResource(ID3D11Resource** out) override
    {
        if (out)
            *out = nullptr;
    }
};

// Keeps a copy of the description and nothing else. Two equal descriptions give two separate
// objects, and both are counted by LiveObjects.
template <typename Interface, typename Desc> class StateObject : public DeviceChild<Interface>
{
public:
    StateObject(const char* kind, ID3D11Device* owner, const Desc& stateDesc)
        : DeviceChild<Interface>(kind, owner), desc(stateDesc)
    {
    }
    void GetDesc(Desc* out) override
    {
        if (out)
            *out = desc;
    }
    Desc desc;
};

// For objects of which just existence and lifetime matter: input layouts and shaders. Neither the
// elements nor the code passed at creation is kept.
template <typename Interface> class Plain : public DeviceChild<Interface>
{
public:
    Plain(const char* kind, ID3D11Device* owner) : DeviceChild<Interface>(kind, owner) {}
};

// The description lives here and the progress in QueryData, which QueryOf reaches from the
// interface pointer.
class Query : public DeviceChild<ID3D11Query>, public QueryData
{
public:
    Query(ID3D11Device* owner, const D3D11_QUERY_DESC& queryDesc) : DeviceChild("Query", owner), desc(queryDesc) {}
    void GetDesc(D3D11_QUERY_DESC* out) override
    {
        if (out)
            *out = desc;
    }
    // An occlusion result is a 64-bit count and an event result a BOOL, hence 8 and 4 bytes.
    UINT GetDataSize() override { return desc.Query == D3D11_QUERY_OCCLUSION ? 8 : 4; }
    D3D11_QUERY_DESC desc;
};

bool ValidBlend(UINT blend)
{
    // The lower bound matters: a zero-filled description holds 0, which is below D3D11_BLEND_ZERO
    // and so is not a valid factor.
    return blend >= D3D11_BLEND_ZERO && blend <= D3D11_BLEND_SRC_ALPHA_SAT;
}

bool IsColourBlend(UINT blend)
{
    return blend == D3D11_BLEND_SRC_COLOR || blend == D3D11_BLEND_INV_SRC_COLOR || blend == D3D11_BLEND_DEST_COLOR ||
           blend == D3D11_BLEND_INV_DEST_COLOR;
}

// Validates and builds. The Create methods write the out pointer just on success, so a caller must
// not read it after a failure unless it was set beforehand.
class Device : public Counted<ID3D11Device>
{
public:
    explicit Device(D3D_FEATURE_LEVEL level) : Counted("Device"), featureLevel(level)
    {
        // The device is already registered by its base at this point, but its constructor is still
        // running when the context receives the pointer.
        immediate = MakeImmediateContext(this);
    }

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** out) override
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        if (!desc || !out || desc->ByteWidth == 0 ||
            !UsageAllowed(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, data))
            return E_INVALIDARG;
        // Constant buffers come in units of 16 bytes: 32 passes and 20 is refused.
        if ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) && desc->ByteWidth % 16 != 0)
            return E_INVALIDARG;
        if (data && !data->pSysMem)
            return E_INVALIDARG;
        auto* buffer = new Buffer(this, *desc);
        buffer->dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
        FillCommon(*buffer, DXGI_FORMAT_UNKNOWN, desc->Usage, desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags, 1,
                   1);
        Subresource sub;
        sub.width = desc->ByteWidth;
        sub.height = sub.depth = 1;
        // A buffer is a single subresource of one row, with the width in bytes and no padding,
        // unlike the textures from MakeSubresource.
        sub.rowPitch = sub.depthPitch = desc->ByteWidth;
        sub.bytes.assign(desc->ByteWidth, 0);
        if (data)
            std::memcpy(sub.bytes.data(), data->pSysMem, desc->ByteWidth);
        buffer->subresources.push_back(std::move(sub));
        *out = buffer;
        return S_OK;
    }

    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture2D** out) override
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        // The null tests come first because the rest reads through desc. The data pointer turns
        // into a bool here, so an immutable texture without data is refused.
        if (!desc || !out ||
            !ValidTexture(desc->Format, desc->Width, desc->Height, 1, kMaxTextureSize, desc->BindFlags) ||
            desc->ArraySize == 0 || desc->SampleDesc.Count != 1 ||
            !UsageAllowed(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, data))
            return E_INVALIDARG;
        D3D11_TEXTURE2D_DESC made = *desc;
        const UINT fullChain = FullMipCount(desc->Width, desc->Height, 1);
        // 0 asks for the full chain. The copy is changed, not the caller's description, and the
        // checks below use the resolved count.
        if (made.MipLevels == 0)
            made.MipLevels = fullChain;
        if (made.MipLevels > fullChain)
            return E_INVALIDARG;
        // Cube faces are square and come in sixes. Twelve slices pass here, but SrvDimensionFits
        // takes just 6 for a cube view.
        if ((desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) &&
            (desc->ArraySize % 6 != 0 || desc->Width != desc->Height))
            return E_INVALIDARG;
        // Generating mips both draws into the texture and samples it, so the two bindings must be
        // present together.
        if ((desc->MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) &&
            (desc->BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) !=
                (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE))
            return E_INVALIDARG;
        // Tests the resolved count, so a dynamic 256 x 256 texture asked for with 0 levels becomes
        // 9 levels and is refused.
        if (desc->Usage == D3D11_USAGE_DYNAMIC && (made.MipLevels != 1 || desc->ArraySize != 1))
            return E_INVALIDARG;
        auto* texture = new Texture2D(this, made);
        texture->dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
        FillCommon(*texture, desc->Format, desc->Usage, desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags,
                   made.MipLevels, desc->ArraySize);
        // Slices outside, mips inside: a subresource has the index mip + slice * MipLevels, as in
        // Direct3D 11. With 3 levels, level 2 of slice 1 is number 5. FillFromData relies on this
        // order.
        for (UINT slice = 0; slice < desc->ArraySize; ++slice) {
            for (UINT mip = 0; mip < made.MipLevels; ++mip) {
                // The shorter side stops at 1: an 8 x 2 texture has levels of 8 x 2, 4 x 1, 2 x 1
                // and 1 x 1.
                texture->subresources.push_back(MakeSubresource(desc->Format, std::max(1u, desc->Width >> mip),
                                                                std::max(1u, desc->Height >> mip), 1));
            }
        }
        FillFromData(*texture, data);
        *out = texture;
        return S_OK;
    }

    // Follows CreateTexture2D, except that there is a single array slice, so the subresource index
    // is the mip level, and cube textures are refused.
    HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture3D** out) override
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        if (!desc || !out ||
            !ValidTexture(desc->Format, desc->Width, desc->Height, desc->Depth, kMaxTexture3DSize, desc->BindFlags) ||
            !UsageAllowed(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, data) ||
            (desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE))
            return E_INVALIDARG;
        D3D11_TEXTURE3D_DESC made = *desc;
        const UINT fullChain = FullMipCount(desc->Width, desc->Height, desc->Depth);
        if (made.MipLevels == 0)
            made.MipLevels = fullChain;
        if (made.MipLevels > fullChain || (desc->Usage == D3D11_USAGE_DYNAMIC && made.MipLevels != 1))
            return E_INVALIDARG;
        auto* texture = new Texture3D(this, made);
        texture->dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
        FillCommon(*texture, desc->Format, desc->Usage, desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags,
                   made.MipLevels, 1);
        for (UINT mip = 0; mip < made.MipLevels; ++mip) {
            // Depth halves with the level too: 8 x 8 x 4 continues as 4 x 4 x 2, 2 x 2 x 1 and 1 x
            // 1 x 1.
            texture->subresources.push_back(MakeSubresource(desc->Format, std::max(1u, desc->Width >> mip),
                                                            std::max(1u, desc->Height >> mip),
                                                            std::max(1u, desc->Depth >> mip)));
        }
        FillFromData(*texture, data);
        *out = texture;
        return S_OK;
    }

    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** out) override
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        ResourceData* data = DataOf(resource);
        // DataOf gives null for a null resource, so that case ends here, before the View
        // constructor would add a reference through it.
        if (!data || !out || !(data->bindFlags & D3D11_BIND_SHADER_RESOURCE))
            return E_INVALIDARG;
        D3D11_SHADER_RESOURCE_VIEW_DESC made = {};
        if (desc) {
            made = *desc;
        } else {
            // Without a description the view takes the resource's own format, its natural
            // dimension and its full mip chain.
            made.Format = data->format;
            made.ViewDimension = DefaultSrvDimension(*data);
            made.Texture2D.MipLevels = data->mipLevels;
        }
        // The format must match exactly; a view cannot reinterpret the texels.
        if (made.Format != data->format || !SrvDimensionFits(made.ViewDimension, *data))
            return E_INVALIDARG;
        const UINT first = made.Texture2D.MostDetailedMip;
        // -1 stands for the levels from the first one to the end: 9 levels seen from level 2 give
        // 7.
        const UINT count =
            made.Texture2D.MipLevels == static_cast<UINT>(-1) ? data->mipLevels - first : made.Texture2D.MipLevels;
        if (count == 0 || first + count > data->mipLevels)
            return E_INVALIDARG;
        auto* view = new View<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>("ShaderResourceView", this,
                                                                                         resource, made);
        view->format = made.Format;
        view->firstMip = first;
        view->mipCount = count;
        view->sliceCount = data->arraySize;
        *out = view;
        return S_OK;
    }

    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** out) override
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        ResourceData* data = DataOf(resource);
        if (!data || !out || !(data->bindFlags & D3D11_BIND_RENDER_TARGET) ||
            data->dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D)
            return E_INVALIDARG;
        D3D11_RENDER_TARGET_VIEW_DESC made = {};
        if (desc) {
            made = *desc;
        } else {
            made.Format = data->format;
            // The default view covers mip 0: the zeroed description supplies level and first
            // slice, and an array is taken with its full slice count.
            made.ViewDimension =
                data->arraySize > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY : D3D11_RTV_DIMENSION_TEXTURE2D;
            made.Texture2DArray.ArraySize = data->arraySize;
        }
        UINT mip = 0, first = 0, slices = 1;
        // The array fields are passed for both kinds of view; ArrayViewRange ignores the slice
        // fields of a plain 2D view and uses slice 0 alone.
        if (!ArrayViewRange(made.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY,
                            made.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D, made.Texture2DArray.MipSlice,
                            made.Texture2DArray.FirstArraySlice, made.Texture2DArray.ArraySize, *data, mip, first,
                            slices) ||
            made.Format != data->format)
            return E_INVALIDARG;
        auto* view =
            new View<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>("RenderTargetView", this, resource, made);
        SetRange(*view, made.Format, mip, first, slices);
        *out = view;
        return S_OK;
    }

    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** out) override
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        ResourceData* data = DataOf(resource);
        // No separate test for a depth format is needed: ValidTexture lets just depth formats
        // carry this bind flag. The rest runs as in CreateRenderTargetView.
        if (!data || !out || !(data->bindFlags & D3D11_BIND_DEPTH_STENCIL) ||
            data->dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D)
            return E_INVALIDARG;
        D3D11_DEPTH_STENCIL_VIEW_DESC made = {};
        if (desc) {
            made = *desc;
        } else {
            made.Format = data->format;
            made.ViewDimension =
                data->arraySize > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DARRAY : D3D11_DSV_DIMENSION_TEXTURE2D;
            made.Texture2DArray.ArraySize = data->arraySize;
        }
        UINT mip = 0, first = 0, slices = 1;
        if (!ArrayViewRange(made.ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2DARRAY,
                            made.ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2D, made.Texture2DArray.MipSlice,
                            made.Texture2DArray.FirstArraySlice, made.Texture2DArray.ArraySize, *data, mip, first,
                            slices) ||
            made.Format != data->format)
            return E_INVALIDARG;
        auto* view =
            new View<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC>("DepthStencilView", this, resource, made);
        SetRange(*view, made.Format, mip, first, slices);
        *out = view;
        return S_OK;
    }

    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* signature,
                              SIZE_T signatureSize, ID3D11InputLayout** out) override
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        // The signature must start with the 7 bytes of kSignatureMagic, its closing zero included.
        // The size is tested first so that the comparison does not read past a shorter block.
        if (!out || !elements || count == 0 || !signature || signatureSize < sizeof(kSignatureMagic) ||
            std::memcmp(signature, kSignatureMagic, sizeof(kSignatureMagic)) != 0)
            return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i) {
            const D3D11_INPUT_ELEMENT_DESC& element = elements[i];
            // Input slots run from 0 to 15. An offset must be a multiple of 4 unless it is the
            // marker that asks for placement after the previous element.
            if (!element.SemanticName || FormatBytes(element.Format) == 0 || element.InputSlot >= 16 ||
                (element.AlignedByteOffset != D3D11_APPEND_ALIGNED_ELEMENT && element.AlignedByteOffset % 4 != 0))
                return E_INVALIDARG;
            // Looks for the same name and index among the earlier elements, whose names have
            // already passed the null test. TEXCOORD 0 beside TEXCOORD 1 is fine; TEXCOORD 0 twice
            // is refused. The comparison minds case.
            for (UINT j = 0; j < i; ++j) {
                if (std::strcmp(elements[j].SemanticName, element.SemanticName) == 0 &&
                    elements[j].SemanticIndex == element.SemanticIndex)
                    return E_INVALIDARG;
            }
        }
        *out = new Plain<ID3D11InputLayout>("InputLayout", this);
        return S_OK;
    }

    HRESULT CreateVertexShader(const void* code, SIZE_T size, ID3D11ClassLinkage*, ID3D11VertexShader** out) override
    {
        return MakeShader<ID3D11VertexShader>("VertexShader", code, size, out);
    }
    HRESULT CreateGeometryShader(const void* code, SIZE_T size, ID3D11ClassLinkage*,
                                 ID3D11GeometryShader** out) override
    {
        return MakeShader<ID3D11GeometryShader>("GeometryShader", code, size, out);
    }
    HRESULT CreatePixelShader(const void* code, SIZE_T size, ID3D11ClassLinkage*, ID3D11PixelShader** out) override
    {
        return MakeShader<ID3D11PixelShader>("PixelShader", code, size, out);
    }

    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) override
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        if (!desc || !out)
            return E_INVALIDARG;
        // Without independent blending Direct3D 11 applies target 0 to the others, so whatever
        // stands in the remaining seven is not checked.
        const UINT targets = desc->IndependentBlendEnable ? 8 : 1;
        for (UINT i = 0; i < targets; ++i) {
            const D3D11_RENDER_TARGET_BLEND_DESC& target = desc->RenderTarget[i];
            // The factors of a disabled target are not used, so a description left at zero there
            // passes.
            if (!target.BlendEnable)
                continue;
            // The alpha factors may not read colour channels.
            if (!ValidBlend(target.SrcBlend) || !ValidBlend(target.DestBlend) || !ValidBlend(target.SrcBlendAlpha) ||
                !ValidBlend(target.DestBlendAlpha) || IsColourBlend(target.SrcBlendAlpha) ||
                IsColourBlend(target.DestBlendAlpha) || target.BlendOp < 1 || target.BlendOp > 5 ||
                target.BlendOpAlpha < 1 || target.BlendOpAlpha > 5)
                return E_INVALIDARG;
        }
        *out = new StateObject<ID3D11BlendState, D3D11_BLEND_DESC>("BlendState", this, *desc);
        return S_OK;
    }

    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out) override
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        // The depth comparison must lie in 1 to 8, which catches a description left at zero. The
        // stencil fields are stored unchecked.
        if (!desc || !out || desc->DepthWriteMask > D3D11_DEPTH_WRITE_MASK_ALL || desc->DepthFunc < 1 ||
            desc->DepthFunc > 8)
            return E_INVALIDARG;
        *out = new StateObject<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>("DepthStencilState", this, *desc);
        return S_OK;
    }

    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out) override
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        if (!desc || !out || (desc->FillMode != D3D11_FILL_SOLID && desc->FillMode != D3D11_FILL_WIREFRAME) ||
            desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK)
            return E_INVALIDARG;
        *out = new StateObject<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>("RasterizerState", this, *desc);
        return S_OK;
    }

    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) override
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        if (!desc || !out)
            return E_INVALIDARG;
        *out = new StateObject<ID3D11SamplerState, D3D11_SAMPLER_DESC>("SamplerState", this, *desc);
        return S_OK;
    }

    HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** out) override
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        if (!desc || !out || (desc->Query != D3D11_QUERY_OCCLUSION && desc->Query != D3D11_QUERY_EVENT))
            return E_INVALIDARG;
        *out = new Query(this, *desc);
        return S_OK;
    }

    D3D_FEATURE_LEVEL GetFeatureLevel() override { return featureLevel; }

    void GetImmediateContext(ID3D11DeviceContext** out) override
    {
        if (!out)
            return;
        *out = immediate;
        // This reference is the caller's; the device keeps its own until it dies.
        AddRefOf(immediate);
    }

protected:
    // The device gives up its own reference to the immediate context, which unbinds everything.
    void Died() override
    {
        if (immediate) {
            // ClearState comes before Release because a caller may still hold the context. It then
            // lives on, but no longer keeps the bound objects alive.
            immediate->ClearState();
            immediate->Release();
            immediate = nullptr;
        }
    }

private:
    // Checks format, size and binding for both texture kinds. The sizes are those of the top
    // level; smaller mips are not tested, so they need not be multiples of 4.
    static bool ValidTexture(DXGI_FORMAT format, UINT width, UINT height, UINT depth, UINT largest, UINT bindFlags)
    {
        if (FormatBytes(format) == 0 || width == 0 || height == 0 || depth == 0 || width > largest ||
            height > largest || depth > largest)
            return false;
        if (IsBlockCompressed(format) &&
            (width % 4 != 0 || height % 4 != 0 || (bindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL))))
            return false;
        const bool depthFormat = format == DXGI_FORMAT_D32_FLOAT || format == DXGI_FORMAT_D24_UNORM_S8_UINT;
        // A depth format may carry the depth binding or none, which leaves staging copies
        // possible. The test below covers the reverse, a colour format bound as depth.
        if (depthFormat && (bindFlags & ~D3D11_BIND_DEPTH_STENCIL))
            return false;
        if ((bindFlags & D3D11_BIND_DEPTH_STENCIL) && !depthFormat)
            return false;
        return true;
    }

    // The mip count must be the resolved one, not the 0 a caller may have passed, because the view
    // checks compare against it.
    static void FillCommon(ResourceData& data, DXGI_FORMAT format, D3D11_USAGE usage, UINT bind, UINT cpu, UINT misc,
                           UINT mips, UINT slices)
    {
        data.format = format;
        data.usage = usage;
        data.bindFlags = bind;
        data.cpuAccess = cpu;
        data.miscFlags = misc;
        data.mipLevels = mips;
        data.arraySize = slices;
    }

    static void FillFromData(ResourceData& data, const D3D11_SUBRESOURCE_DATA* initial)
    {
        if (!initial)
            return;
        // Reads one entry of initial for each subresource, so the caller's array must be as long
        // as mips times slices, in the order the textures are built.
        for (size_t i = 0; i < data.subresources.size(); ++i) {
            Subresource& sub = data.subresources[i];
            UINT rowBytes = sub.width * FormatBytes(data.format);
            UINT rows = sub.height;
            if (IsBlockCompressed(data.format)) {
                // Must give the same row length and row count as MakeSubresource, or the copy
                // would not fit the storage laid out there.
                rowBytes = std::max(1u, (sub.width + 3) / 4) * FormatBytes(data.format);
                rows = std::max(1u, (sub.height + 3) / 4);
            }
            // An entry without memory is skipped and its level stays zero.
            if (initial[i].pSysMem)
                CopyInitialData(sub, initial[i], rowBytes, rows);
        }
    }

    static D3D11_SRV_DIMENSION DefaultSrvDimension(const ResourceData& data)
    {
        if (data.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D)
            return D3D11_SRV_DIMENSION_TEXTURE3D;
        if (data.dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
            return D3D11_SRV_DIMENSION_BUFFER;
        // Tested before the array size, because a cube has at least 6 slices and would otherwise
        // become a 2D array.
        if (data.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE)
            return D3D11_SRV_DIMENSION_TEXTURECUBE;
        return data.arraySize > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY : D3D11_SRV_DIMENSION_TEXTURE2D;
    }

    static bool SrvDimensionFits(D3D11_SRV_DIMENSION dimension, const ResourceData& data)
    {
        switch (dimension) {
        case D3D11_SRV_DIMENSION_TEXTURE2D:
            // A plain 2D view needs a texture of one slice, while the array view below takes one
            // slice or more.
            return data.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D && data.arraySize == 1;
        case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
            return data.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D;
        case D3D11_SRV_DIMENSION_TEXTURECUBE:
            return data.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D &&
                   (data.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) && data.arraySize == 6;
        case D3D11_SRV_DIMENSION_TEXTURE3D:
            return data.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
        default:
            return false;
        }
    }

    // Turns the description of a target view into one mip and a range of slices, checked against
    // the resource. For a 6-slice texture, slices 2 to 5 pass, and 5 slices from slice 2 do not.
    // The output values are written even when the result is false, so use them just after true.
    static bool ArrayViewRange(bool isArray, bool isSingle, UINT mipSlice, UINT firstSlice, UINT sliceCount,
                               const ResourceData& data, UINT& mip, UINT& first, UINT& slices)
    {
        mip = mipSlice;
        if (isArray) {
            first = firstSlice;
            slices = sliceCount;
        } else if (isSingle) {
            first = 0;
            slices = 1;
            if (data.arraySize != 1)
                return false;
        } else {
            return false;
        }
        return mip < data.mipLevels && slices > 0 && first + slices <= data.arraySize;
    }

    static void SetRange(ViewData& view, DXGI_FORMAT format, UINT mip, UINT first, UINT slices)
    {
        view.format = format;
        view.firstMip = mip;
        // A render target or depth view covers a single mip level, whatever the resource has.
        view.mipCount = 1;
        view.firstSlice = first;
        view.sliceCount = slices;
    }

    // Shared by the three shader kinds, so a shader counts as one Create call. The code must be
    // present and not empty, but its content is neither examined nor kept.
    template <typename Interface> HRESULT MakeShader(const char* kind, const void* code, SIZE_T size, Interface** out)
    {
        if (CreateShouldFail())
            return E_OUTOFMEMORY;
        if (!code || size == 0 || !out)
            return E_INVALIDARG;
        *out = new Plain<Interface>(kind, this);
        return S_OK;
    }

    D3D_FEATURE_LEVEL featureLevel;
    // A counted reference, given back in Died; null after that.
    ID3D11DeviceContext* immediate = nullptr;
};

}  // namespace

ResourceData* DataOf(ID3D11Resource* resource)
{
    // A cross-cast from the interface to the storage base, which works because ResourceData has a
    // virtual destructor. The pointer is borrowed: no reference is added.
    return resource ? dynamic_cast<ResourceData*>(resource) : nullptr;
}

QueryData* QueryOf(ID3D11Asynchronous* query)
{
    return query ? dynamic_cast<QueryData*>(query) : nullptr;
}

ViewData* ViewOf(ID3D11View* view)
{
    return view ? dynamic_cast<ViewData*>(view) : nullptr;
}

}  // namespace StandIn

HRESULT D3D11CreateDevice(void*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL* featureLevels,
                          UINT featureLevelCount, UINT, ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                          ID3D11DeviceContext** context)
{
    // Takes the first level of the list as it stands and tries no others; without a list it is
    // 11_0.
    const D3D_FEATURE_LEVEL level = featureLevels && featureLevelCount > 0 ? featureLevels[0] : D3D_FEATURE_LEVEL_11_0;
    auto* made = new StandIn::Device(level);
    if (featureLevel)
        *featureLevel = level;
    // Must come before the release below. If the caller wants just the context, this added
    // reference keeps it alive when the device dies.
    if (context)
        made->GetImmediateContext(context);
    if (device)
        *device = made;
    else
        made->Release();
    return S_OK;
}
