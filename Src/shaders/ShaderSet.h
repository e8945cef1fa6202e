// What every shader set shares: the context it belongs to and the loading and deleting of shader
// handles through that context's Renderer.
//
// A shader set loads the files of one effect ("Shaders/<name>.cg", turned by the renderer library
// into its own shader form), keeps the handles for its life and deletes every one of them when it is
// deleted. A load that fails (or a context without a Renderer) gives a null handle, which the set
// keeps; its getters then return null and the drawing code skips the effect.
//
// Threads: a set belongs to one context and is used by that context's thread.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class Renderer;
class ThreadCameraStreamData;

// Which renderers a single-shader set fills its constant record on.
enum class LocationsFilledOn { RenderersWithLocations, OpenGLOnly };

class ShaderSet : public MemObject
{
public:
    explicit ShaderSet(ThreadCameraStreamData* context);
    virtual ~ShaderSet() = default;
    ShaderSet(const ShaderSet&) = delete;
    ShaderSet& operator=(const ShaderSet&) = delete;

    ThreadCameraStreamData* GetContext() const { return ownerContext; }

protected:
    // The context's Renderer; null when the context has none (or no context was given).
    Renderer* GetRenderer() const;
    // Loads `file` with an empty define list; null when it fails or there is no Renderer.
    void* Load(const char* file) const;
    // Deletes `shader` (nothing for null) and clears it.
    void Delete(void*& shader) const;
    // Whether the context's renderer takes constants by location (filledOn decides which do).
    bool FillsLocations(LocationsFilledOn filledOn) const;
    // Deletes what `shader` holds, then loads `file` into it.
    void Replace(void*& shader, const char* file) const;

private:
    ThreadCameraStreamData* ownerContext;
};

// A set of one shader and its constant-location record: loads the file at construction, fills the
// record where the renderer addresses constants by location (or on OpenGL only), deletes the
// shader at destruction.
template <typename Locations> class SingleShaderSet : public ShaderSet
{
public:
    SingleShaderSet(ThreadCameraStreamData* context, const char* file,
                    LocationsFilledOn filledOn = LocationsFilledOn::RenderersWithLocations)
        : ShaderSet(context)
    {
        shader = Load(file);
        if (FillsLocations(filledOn))
            locations.Fill(GetRenderer(), shader);
    }
    ~SingleShaderSet() override { Delete(shader); }

    // Null when the file did not load.
    void* GetShader() const { return shader; }
    Locations* GetConstantLocations() { return &locations; }

private:
    void* shader = nullptr;
    Locations locations;
};

}  // namespace Nimbara
