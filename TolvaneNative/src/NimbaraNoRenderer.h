// The renderer the module links in place of a renderer library: the whole renderer interface
// (include/Nimbara/RendererInterface.inc) implemented so that nothing is drawn. It answers every
// query with a constant (false, 0, null), hands the library the non-null handles it needs to carry
// on (a context, shader and texture handles), and keeps every
// shader constant the library sets, by name, in the instance's ShaderUniformManager while the
// instance is initialised. Constant locations are indices into one name table shared by all
// shaders, so constants set by location are kept by name too.
//
// bind() installs the table in the library for one renderer type (Renderer binds it instead of
// loading a file). The functions are not exported from the module.
//
// What it only pretends: every handle is a one-byte block that nothing reads; each is released
// when the library shuts the context down, deletes the shader or releases the texture, and kept
// reachable until then. 2D and 3D texture loads from files or bytes succeed; float textures,
// buffers, render targets and queries are refused as by a library without them.
#pragma once

namespace Nimbara {
struct RendererEntryPoints;
}

namespace Tolvane {

class NimbaraNoRenderer
{
public:
    NimbaraNoRenderer() = delete;

    // The stub's table: every entry of the interface set.
    static const Nimbara::RendererEntryPoints& getEntryPoints();
    // Binds the table for renderer type `rendererType` (again: no change).
    static void bind(int rendererType);
};

}  // namespace Tolvane
