/*
 * Opens the shared library of one renderer type, resolves its exports into a single process-wide
 * table, and closes it again when the live renderer count falls to zero. Load opens the file,
 * BindEntryPoints then fills the table, and Unload clears it. Those three take no lock themselves,
 * so the caller must already hold the loader mutex, as RemoveRenderer does. UseLinkedEntryPoints
 * fills the same table without opening a file.
 */
#include "RendererLibrary.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/ResourceLoader.h>

#include "GlobalMutex.h"
#include "platform/Platform.h"

#include <string>

namespace Nimbara {

RendererEntryPoints RendererLibrary::entryPoints;

namespace {

// Everything here is guarded by GetRendererLoaderMutex().
struct LoaderState {
    void* library = nullptr;
    // -1 means no type, because 0 is a valid renderer type.
    int loadedType = -1;
    int liveRenderers = 0;
    // A linked-in table (UseLinkedEntryPoints) stands for a loaded library of loadedType.
    bool linked = false;
    // Set once Load has tried to open a file, whether or not that worked.
    bool loadAttempted = false;
    bool entryPointsBound = false;
    std::string path;
    std::string loadError;
};

LoaderState& State()
{
    // Constructed on the first call, so it is ready even if used during static initialization.
    static LoaderState state;
    return state;
}

// Function is deduced from the table field, so each symbol is cast to the exact pointer type of
// its export.
template <typename Function> void Bind(void* library, Function& entryPoint, const char* name)
{
    void* symbol = Platform::FindSymbol(library, name);
    // POSIX guarantees that an object pointer from dlsym converts to a function pointer.
    entryPoint = reinterpret_cast<Function>(symbol);
}

}  // namespace

// Types without a case, such as 4 and 6, give null, which Load turns into a failure before it
// changes any state.
const char* RendererLibrary::GetFileName(int rendererType)
{
    switch (rendererType) {
    case 0:
        return "NimbaraOpenGL-MT-DLL.so";
    case 1:
        return "NimbaraDirectX9-MT-DLL.so";
    case 2:
        return "NimbaraDirectX11-MT-DLL.so";
    case 3:
        return "NimbaraDirectX11_1-MT-DLL.so";
    case 5:
        return "NimbaraOpenGL32-MT-DLL.so";
    case 7:
        return "NimbaraVulkan-MT-DLL.so";
    default:
        return nullptr;
    }
}

bool RendererLibrary::IsLoaded()
{
    MutexLock lock(&GetRendererLoaderMutex());
    return State().library != nullptr || State().linked;
}

int RendererLibrary::GetLoadedType()
{
    MutexLock lock(&GetRendererLoaderMutex());
    return State().library || State().linked ? State().loadedType : -1;
}

bool RendererLibrary::UseLinkedEntryPoints(int rendererType, const RendererEntryPoints& linked)
{
    MutexLock lock(&GetRendererLoaderMutex());
    LoaderState& state = State();
    // While a library is open the table holds its exports, so it may not be replaced. An earlier
    // linked table may be.
    if (state.library)
        return false;
    entryPoints = linked;
    state.linked = true;
    state.loadedType = rendererType;
    state.entryPointsBound = true;
    state.loadError.clear();
    state.path.clear();
    return true;
}

bool RendererLibrary::IsLinked()
{
    MutexLock lock(&GetRendererLoaderMutex());
    return State().linked;
}

bool RendererLibrary::WasLoadAttempted()
{
    MutexLock lock(&GetRendererLoaderMutex());
    return State().loadAttempted;
}

bool RendererLibrary::AreEntryPointsBound()
{
    MutexLock lock(&GetRendererLoaderMutex());
    return State().entryPointsBound;
}

int RendererLibrary::GetLiveRendererCount()
{
    MutexLock lock(&GetRendererLoaderMutex());
    return State().liveRenderers;
}

int RendererLibrary::CountBoundEntryPoints()
{
    MutexLock lock(&GetRendererLoaderMutex());
    int count = 0;
// The included list expands this once per common export, and the two empty macros drop the
// API-specific ones. Three common exports with one null pointer add 1 + 0 + 1 = 2.
#define NB_RENDERER_EXPORT(result, name, parameters, arguments) count += entryPoints.name ? 1 : 0;
#define NB_RENDERER_EXPORT_OPENGL_VULKAN(result, name, parameters, arguments)
#define NB_RENDERER_EXPORT_DIRECT3D(result, name, parameters, arguments)
#include <Nimbara/RendererInterface.inc>
    return count;
}

const char* RendererLibrary::GetLibraryPath()
{
    MutexLock lock(&GetRendererLoaderMutex());
    return State().path.c_str();
}

const char* RendererLibrary::GetLoadError()
{
    MutexLock lock(&GetRendererLoaderMutex());
    return State().loadError.c_str();
}

void RendererLibrary::AddRenderer()
{
    MutexLock lock(&GetRendererLoaderMutex());
    ++State().liveRenderers;
}

void RendererLibrary::RemoveRenderer()
{
    MutexLock lock(&GetRendererLoaderMutex());
    LoaderState& state = State();
    // With two renderers alive the count drops to 1 and the library stays; the next call reaches 0
    // and unloads it.
    if (--state.liveRenderers > 0)
        return;
    // Keeps the count from staying negative after a call without a matching AddRenderer.
    state.liveRenderers = 0;
    Unload();
    // With no Renderer left, a failed load is forgotten too, so the next one tries again.
    state.loadAttempted = false;
}

bool RendererLibrary::Load(int rendererType)
{
    LoaderState& state = State();
    const char* fileName = GetFileName(rendererType);
    if (!fileName)
        return false;
    ResourceLoader* loader = Atmosphere::resourceLoader;
    if (!loader)
        return false;
    // The folder and file name are joined without a separator, so a non-empty folder must already
    // end with one.
    state.path = loader->GetRendererLibraryPath();
    state.path += fileName;
    state.library = Platform::OpenLibrary(state.path.c_str());
    // The error text is fetched straight after the failed open, before another library call can
    // replace it.
    state.loadError = state.library ? "" : Platform::LastLibraryError();
    state.loadAttempted = true;
    state.loadedType = state.library ? rendererType : -1;
    return state.library != nullptr;
}

void RendererLibrary::BindEntryPoints()
{
    LoaderState& state = State();
    // Later renderers share the table that the first one bound, so the symbols are looked up once
    // per load.
    if (state.linked || !state.library || state.entryPointsBound)
        return;
#define NB_RENDERER_EXPORT(result, name, parameters, arguments) Bind(state.library, entryPoints.name, #name);
#define NB_RENDERER_EXPORT_OPENGL_VULKAN(result, name, parameters, arguments)
#define NB_RENDERER_EXPORT_DIRECT3D(result, name, parameters, arguments)
#include <Nimbara/RendererInterface.inc>
    state.entryPointsBound = true;
}

void RendererLibrary::Unload()
{
    LoaderState& state = State();
    // A linked-in table is part of the program: it stays bound.
    if (!state.library)
        return;
    // Cleared before the library closes, so the table never keeps addresses of unmapped code.
    entryPoints = RendererEntryPoints();
    Platform::CloseLibrary(state.library);
    state.library = nullptr;
    state.loadedType = -1;
    state.loadAttempted = false;
    state.entryPointsBound = false;
}

}  // namespace Nimbara
