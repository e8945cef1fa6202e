// What the Direct3D 11 renderer libraries do alike whatever their shaders: stored matrices and the
// transform product, the line vertex buffer, clearing, viewport, depth range and the shader exports
// that have nothing to do on this device.
#include "D3D11Renderer.h"

#include <cmath>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace Nimbara {
namespace D3D11 {

namespace {

// The vertex layout: three four-float groups at 0, 16 and 32 of the 48-byte Vertex, slot 0.
const D3D11_INPUT_ELEMENT_DESC kVertexLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
};
// CreateVertexLayout passes the element count as a literal 3, which must match this table.
static_assert(sizeof(kVertexLayout) / sizeof(kVertexLayout[0]) == 3, "three vertex elements");
// Three groups of four 4-byte floats make 48 bytes. BindVertexBuffer uses the same size as its
// stride, so a change to Vertex needs a change to the table.
static_assert(sizeof(Vertex) == 48, "the layout reads the 48-byte Vertex");

// True for folders as well as files, which path resolution needs for the parts in the middle.
bool Exists(const NbString& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The entry of `folder` whose name equals `name` but for case; empty when none.
NbString FindIgnoringCase(const NbString& folder, const NbString& name)
{
    NbString found;
    DIR* directory = opendir(folder.c_str());
    if (!directory)
        return found;
    // The first match in directory order wins if several entries differ only in case.
    while (dirent* entry = readdir(directory)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            // Copied before the directory is closed, because the entry's memory belongs to the
            // open directory.
            found = entry->d_name;
            break;
        }
    }
    closedir(directory);
    return found;
}

}  // namespace

// The one set of bindings for the process, created on the first call. Every exported function
// reads it, whatever context argument it was given.
Bindings& Current()
{
    static Bindings bindings;
    return bindings;
}

Allocator* CurrentAllocator()
{
    return Allocator::Current();
}

// Clears the current record and what came from it; the device and its immediate context stay bound
// when asked (a failed SetEnvironment leaves the host's device current).
void ClearBindings(bool keepDevice)
{
    Bindings& current = Current();
    if (!keepDevice) {
        current.device = nullptr;
        current.context = nullptr;
    }
    // These pointers are cleared, not released: the record owns the objects behind them.
    current.effect = nullptr;
    current.colorTech = nullptr;
    current.wideLineTech = nullptr;
    current.colorLayout = nullptr;
    current.wideLineLayout = nullptr;
    current.record = nullptr;
}

// Frees what a record holds apart from its effect and layouts. The context reference taken in
// SetEnvironment goes last.
void ReleaseSharedRecordObjects(D3D11Context& record)
{
    ReleaseStateObjects(record);
    for (IUnknown*& object : record.textObjects)
        SafeRelease(object);
    for (StateBlock* block : record.snapshots)
        FreeStateBlock(block);
    record.snapshots.clear();
    SafeRelease(record.immediateContext);
}

// Runs before the record is built, because CompileEffect reads the loader and device from the
// bindings.
Bindings& StoreEnvironment(ID3D11Device* device, ResourceLoader* loader, Allocator* allocator)
{
    Bindings& current = Current();
    current.allocator = allocator;
    // A null allocator clears the binding but leaves the one installed earlier in the Allocator
    // class, which is where CurrentAllocator looks.
    if (allocator)
        Allocator::sAllocator = allocator;
    current.loader = loader;
    current.device = device;
    return current;
}

// Sets variables without applying a pass; the caller does that. The matrices come from the record,
// so they keep their current values. Fog colour and density are not touched.
void WriteDefaultSwitchValues(D3D11Context& record)
{
    const float white[4] = {1, 1, 1, 1};
    SetTransformVariables(record, true);
    SetEffectMatrix("gTexture", record.textureMatrix);
    SetEffectBool("gVertexColors", false);
    SetEffectBool("gTexture2D", false);
    SetEffectBool("gFog", false);
    SetEffectVector("gCurrentColor", white);
}

// Turns a Windows-style path into one that matches the names on disk on a case-sensitive file
// system. If the resource folder holds "Shaders/nimbara.fx", then "shaders\Nimbara.fx" becomes
// "Shaders/nimbara.fx". The result stays relative to the resource folder.
NbString ResolveResourcePath(ResourceLoader* loader, const char* path)
{
    NbString normalized = path ? path : "";
    for (char& c : normalized) {
        if (c == '\\')
            c = '/';
    }
    // Absolute paths, and any path when there is no resource folder, get just their slashes
    // changed.
    if (!loader || !loader->resourceDirPath || normalized.empty() || normalized[0] == '/')
        return normalized;
    NbString folder = loader->resourceDirPath;
    NbString resolved;
    size_t start = 0;
    // The last part ends at the path's size, which sets start one past it and ends the loop. A
    // trailing slash gives one more, empty part.
    while (start <= normalized.size()) {
        size_t end = normalized.find('/', start);
        if (end == NbString::npos)
            end = normalized.size();
        NbString part = normalized.substr(start, end - start);
        // Empty parts are skipped, so doubled slashes collapse into one.
        if (!part.empty()) {
            NbString onDisk = part;
            // An exact match is tried first, which prefers it over entries differing in case and
            // saves reading the folder. A part found neither way is kept as written, leaving the
            // loader to report the missing file.
            if (!Exists(folder + "/" + part)) {
                const NbString other = FindIgnoringCase(folder, part);
                if (!other.empty())
                    onDisk = other;
            }
            // The folder grows with the corrected name, so the next part is looked up in the right
            // place.
            folder += "/" + onDisk;
            if (!resolved.empty())
                resolved += "/";
            resolved += onDisk;
        }
        start = end + 1;
    }
    return resolved;
}

// Fails when the signature asks for an input that the table does not provide. The caller owns the
// layout.
ID3D11InputLayout* CreateVertexLayout(ID3D11Device* device, const void* signature, size_t size)
{
    ID3D11InputLayout* layout = nullptr;
    if (!device || FAILED(device->CreateInputLayout(kVertexLayout, 3, signature, size, &layout)))
        return nullptr;
    return layout;
}

// row-major 16 values -> stored transposed
void StoreTransposed(const double* matrix, double* stored)
{
    // Element 3, the end of the first row, goes to index 12. Doing this twice restores the
    // original, so the getters use the same function to read back. The two arrays must not
    // overlap.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            stored[4 * c + r] = matrix[4 * r + c];
    }
}

// A default-usage vertex buffer of positions (x, y, z, 1); null on failure.
ID3D11Buffer* MakePointBuffer(const Vector3* points, size_t count)
{
    ID3D11Device* device = Current().device;
    // The limit keeps the byte size below 2^31, so the cast to UINT loses nothing: at 48 bytes
    // each, up to 44739242 points. Direct3D also rejects buffers of size zero. The caller releases
    // the returned buffer.
    if (!device || count == 0 || count > 0x7fffffff / sizeof(Vertex))
        return nullptr;
    std::vector<Vertex> vertices(count);
    for (size_t i = 0; i < count; ++i) {
        vertices[i] = Vertex();
        vertices[i].SetPosition(static_cast<float>(points[i].x), static_cast<float>(points[i].y),
                                static_cast<float>(points[i].z), 1.0f);
    }
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = static_cast<UINT>(count * sizeof(Vertex));
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA data = {vertices.data(), 0, 0};
    ID3D11Buffer* buffer = nullptr;
    if (FAILED(device->CreateBuffer(&desc, &data, &buffer)))
        return nullptr;
    return buffer;
}

// Slot 0 is the slot named in the vertex layout. The context is used unchecked, so callers must
// have tested it.
void BindVertexBuffer(ID3D11Buffer* buffer)
{
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    Current().context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
}

bool SetTransformVariables(const D3D11Context& record, bool withModelview)
{
    // storedModelview x storedProjection, the transpose of projection x modelview.
    double product[16];
    // With both factors stored transposed, their order is reversed to give the transposed product.
    // An identity modelview leaves the stored projection unchanged. The sums are in double and
    // narrowed only when set.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += record.modelview[4 * r + k] * record.projection[4 * k + c];
            product[4 * r + c] = sum;
        }
    }
    bool set = SetEffectMatrix("gMVP", product);
    // The call stands before the && so that gModelview is written even if gMVP failed.
    if (withModelview)
        set = SetEffectMatrix("gModelview", record.modelview) && set;
    return set;
}

}  // namespace D3D11

using namespace D3D11;

extern "C" {

// There is no switch for this, so the request is accepted without changing anything.
// EnableLighting, by contrast, reports that it did nothing.
bool EnableTexture3D(bool, void*)
{
    return true;
}

bool EnableLighting(bool, void*)
{
    return false;
}

// Takes the same path as a 2D texture, including its gTexture2D switch and its maps.
bool Enable3DTexture(void* texture, int unit, void* context)
{
    return EnableTexture(texture, unit, context);
}

// Draws nothing, and false tells the caller so; DrawStrip is the indexed draw that works here.
bool DrawStripInstanced(void*, int, int, int, int, int, void*)
{
    return false;
}

bool DrawMultiStrips(const NbVector<BindlessStripCommand>*, void*)
{
    return false;
}

unsigned int GetShaderProgramObject(void*)
{
    return 0;
}

void* GetLineShader(void*)
{
    return nullptr;
}

// No locations are handed out, and the two setters that take one do nothing. Constants are set by
// name through SetConstantVector4 and SetConstantMatrix4.
int GetConstantLocation(void*, const char*)
{
    return -1;
}

bool SetConstantInt(void*, const char*, int)
{
    return false;
}

void SetConstantVector4AtLocation(void*, int, const float*, void*) {}

void SetConstantMatrix4AtLocation(void*, int, const float*, void*) {}

bool PreConstantsSet(void*)
{
    return false;
}

bool PostConstantsSet(void*)
{
    return false;
}

// Reads the record instead of the effect, undoing the transposition done on storing, so the caller
// gets back the layout it passed in. Needs room for 16 doubles.
bool GetModelviewMatrix(double* matrix, void*)
{
    if (!Current().record || !matrix)
        return false;
    StoreTransposed(Current().record->modelview, matrix);
    return true;
}

bool GetTextureMatrix(double* matrix, void*)
{
    if (!Current().record || !matrix)
        return false;
    StoreTransposed(Current().record->textureMatrix, matrix);
    return true;
}

// Derives the vertical field of view from the projection's second diagonal element, which is the
// same in stored and transposed order. A value of 1 gives 2 * atan(1), a right angle.
bool GetFOV(double* radians, void*)
{
    Bindings& current = Current();
    if (!current.device || !current.record || !radians)
        return false;
    const float m11 = static_cast<float>(current.record->projection[5]);
    *radians = 2.0 * std::atan(1.0 / m11);
    return true;
}

bool DrawQuads(int, int, void*)
{
    return false;
}

bool Draw2DText(double, double, const char*)
{
    return false;
}

// Source text is not accepted on this device; LoadShaderFromFile is the way to get a shader.
void* LoadShaderFromSource(const char*, const char*, const char*, bool, const NbVector<NbString>*, void*)
{
    return nullptr;
}

// Leaves the shader alive and its handle usable. Shaders are freed with their owning record in
// ShutdownShaderSystem.
void DeleteShader(void*, void*) {}

// Clearing, viewport and depth range ------------------------------------------------------------------

void ClearScreen(const Color* color, void*)
{
    Bindings& current = Current();
    if (!current.device || !current.context || !color)
        return;
    ID3D11RenderTargetView* views[kRenderTargets] = {};
    ID3D11DepthStencilView* depth = nullptr;
    // This call adds a reference to each view it returns, so each one is released after use, and
    // so is the depth view that is not cleared here. Empty slots come back null.
    current.context->OMGetRenderTargets(kRenderTargets, views, &depth);
    const FLOAT values[4] = {color->r, color->g, color->b, color->a};
    for (ID3D11RenderTargetView*& view : views) {
        if (view)
            current.context->ClearRenderTargetView(view, values);
        SafeRelease(view);
    }
    SafeRelease(depth);
}

// Clears depth to 1, the far end, and stencil to 0 in the same call. Does nothing when no depth
// view is bound.
void ClearDepth(void*)
{
    Bindings& current = Current();
    if (!current.device || !current.context)
        return;
    ID3D11RenderTargetView* view = nullptr;
    ID3D11DepthStencilView* depth = nullptr;
    current.context->OMGetRenderTargets(1, &view, &depth);
    // The colour view is not needed, but the query added a reference that must be given back.
    SafeRelease(view);
    if (depth) {
        current.context->ClearDepthStencilView(depth, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
        SafeRelease(depth);
    }
}

// Changes the rectangle and keeps the depth range set by SetDepthRange, which is why the current
// viewport is read first.
bool SetViewport(int x, int y, int width, int height, void*)
{
    Bindings& current = Current();
    if (!current.device || !current.context)
        return false;
    D3D11_VIEWPORT viewport = {0, 0, 0, 0, 0, 1};
    UINT count = 1;
    current.context->RSGetViewports(&count, &viewport);
    // With no viewport set there is no range to keep, so the full 0 to 1 is used.
    if (count == 0) {
        viewport.MinDepth = 0;
        viewport.MaxDepth = 1;
    }
    viewport.TopLeftX = static_cast<FLOAT>(x);
    viewport.TopLeftY = static_cast<FLOAT>(y);
    viewport.Width = static_cast<FLOAT>(width);
    viewport.Height = static_cast<FLOAT>(height);
    current.context->RSSetViewports(1, &viewport);
    return true;
}

bool GetViewport(int* x, int* y, int* width, int* height)
{
    Bindings& current = Current();
    if (!current.device || !current.context)
        return false;
    D3D11_VIEWPORT viewport = {};
    UINT count = 1;
    current.context->RSGetViewports(&count, &viewport);
    if (x)
        *x = static_cast<int>(viewport.TopLeftX);
    if (y)
        *y = static_cast<int>(viewport.TopLeftY);
    if (width)
        *width = static_cast<int>(viewport.Width);
    if (height)
        *height = static_cast<int>(viewport.Height);
    return true;
}

// The counterpart of SetViewport: replaces the depth range and keeps the rectangle. An empty or
// reversed range, such as 1 to 0, is ignored and still returns true.
bool SetDepthRange(float nearDepth, float farDepth, void*)
{
    Bindings& current = Current();
    if (!current.device || !current.context)
        return false;
    if (nearDepth < farDepth) {
        D3D11_VIEWPORT viewport = {};
        UINT count = 1;
        current.context->RSGetViewports(&count, &viewport);
        viewport.MinDepth = nearDepth;
        viewport.MaxDepth = farDepth;
        current.context->RSSetViewports(1, &viewport);
    }
    return true;
}

// Reads the range from the device's viewport, so it also reflects changes made outside these
// functions. Either pointer may be null.
bool GetDepthRange(float* nearDepth, float* farDepth)
{
    Bindings& current = Current();
    if (!current.device || !current.context)
        return false;
    D3D11_VIEWPORT viewport = {};
    UINT count = 1;
    current.context->RSGetViewports(&count, &viewport);
    if (nearDepth)
        *nearDepth = viewport.MinDepth;
    if (farDepth)
        *farDepth = viewport.MaxDepth;
    return true;
}

// Point sprites are reported as absent, and the enable and disable calls below return false to
// match.
bool HasPointSprites()
{
    return false;
}

bool EnablePointSprites()
{
    return false;
}

bool DisablePointSprites()
{
    return false;
}

}  // extern "C"

}  // namespace Nimbara
