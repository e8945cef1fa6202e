// The renderer library of the process: which file is loaded, its bound exports, and the count of
// live Renderer objects that keeps it loaded.
//
// Every Renderer of the process shares one loaded renderer library and one table of entry points.
// Renderer::Initialize loads and binds it on first need; the last Renderer to be destroyed unloads
// it, and a later Renderer loads it again. All changes happen under GetRendererLoaderMutex(); the
// entry points are written only then, and read without it while drawing.
#pragma once

#include <Nimbara/RendererInterface.h>

namespace Nimbara {

// One function pointer per export the library binds (136); null when the library lacks it.
struct RendererEntryPoints {
#define NB_RENDERER_EXPORT(result, name, parameters, arguments) RendererFunctions::name name = nullptr;
#define NB_RENDERER_EXPORT_OPENGL_VULKAN(result, name, parameters, arguments)
#define NB_RENDERER_EXPORT_DIRECT3D(result, name, parameters, arguments)
#include <Nimbara/RendererInterface.inc>
};

class RendererLibrary
{
public:
    RendererLibrary() = delete;

    // The file loaded for a renderer type (0 legacy OpenGL, 1 Direct3D 9, 2 Direct3D 11, 3 Direct3D
    // 11.1, 5 OpenGL 3.2 or later, 7 Vulkan), or null for an unsupported type.
    static const char* GetFileName(int rendererType);

    // The entry points of the loaded library (all null while none is loaded).
    static const RendererEntryPoints& GetEntryPoints() { return entryPoints; }

    // State, read under the loader mutex by Renderer and by diagnostics and tests.
    static bool IsLoaded();
    // The type whose file is loaded; -1 while none is.
    static int GetLoadedType();
    static bool WasLoadAttempted();
    static bool AreEntryPointsBound();
    static int GetLiveRendererCount();
    // Number of non-null entry points.
    static int CountBoundEntryPoints();
    // The full path of the loaded or last attempted file; empty before the first attempt.
    static const char* GetLibraryPath();
    // Why the last attempt to load failed (the dynamic loader's text); empty after a success.
    static const char* GetLoadError();

    // Binds a renderer interface linked into the program in place of a loaded library: from then
    // on every Renderer of `rendererType` calls `linked`, no file is looked for, and the table
    // stays bound when the last Renderer goes. A program that draws through its own linked-in
    // renderer calls this before its first Atmosphere::Initialize; calling it again replaces the
    // table. Takes the loader mutex; fails (false, nothing changed) while a library is loaded.
    static bool UseLinkedEntryPoints(int rendererType, const RendererEntryPoints& linked);
    // Whether the entry points are a linked-in table rather than a loaded library's.
    static bool IsLinked();

private:
    friend class Renderer;

    static void AddRenderer();
    // Lowers the live count; the last one unloads the library.
    static void RemoveRenderer();
    // Loads the file of the type from the renderer folder (one attempt until the next unload).
    // False when it cannot be loaded or the type is unsupported.
    static bool Load(int rendererType);
    static void BindEntryPoints();
    static void Unload();

    static RendererEntryPoints entryPoints;
};

}  // namespace Nimbara
