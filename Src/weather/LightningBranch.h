// One polyline of a lightning bolt: its points relative to the bolt's origin, drawn as a glow line
// and a thinner core line while the bolt discharges.
//
// The points go into a vertex buffer from the context's BillboardRenderer pool, built on first
// draw after a change (or by Lightning::Generate) and given back to the pool when the branch is
// destroyed or rebuilt.
//
// Threads: used by the drawing thread of its context.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class Lightning;
class LightningParameters;
class ThreadCameraStreamData;
class VertexBuffer;

class LightningBranch : public MemObject
{
public:
    // An empty polyline with line width `thickness` (pixels); `parameters` is shared and not owned.
    LightningBranch(double thickness, LightningParameters* parameters, ThreadCameraStreamData* context);
    // Gives the vertex buffer back to the context's pool.
    virtual ~LightningBranch();
    LightningBranch(const LightningBranch&) = delete;
    LightningBranch& operator=(const LightningBranch&) = delete;

    // Draws the glow (when it is wider than one pixel) and the core line with widths times `scale`
    // (0..1, thinning with distance), alphas from the bolt's flicker (trunk) or fade (side branches)
    // and fog alpha; colours boosted under `hdr`. Always true.
    bool Draw(bool hdr, double scale, Lightning* bolt, ThreadCameraStreamData* context);

    // Appends a point (relative to the bolt's origin) and marks the vertex buffer dirty.
    void AddPoint(const Vector3& point);
    // (Re)builds the vertex buffer from the points and clears the dirty flag; writes
    // "vertexBuffer==0" to standard output when no buffer can be had.
    void BuildVertexBuffer();

    const NbVector<Vector3>& GetPoints() const { return points; }
    VertexBuffer* GetVertexBuffer() const { return vertexBuffer; }
    bool IsDirty() const { return dirty; }
    double GetThickness() const { return thickness; }
    bool IsMainBranch() const { return mainBranch; }
    void SetMainBranch(bool trunk) { mainBranch = trunk; }

private:
    // Hands the buffer back to the context's billboard renderer (deletes it without one).
    void ReleaseVertexBuffer();

    NbVector<Vector3> points;
    VertexBuffer* vertexBuffer = nullptr;
    bool dirty = true;
    double thickness = 0;
    bool mainBranch = false;
    LightningParameters* parameters = nullptr;
    ThreadCameraStreamData* context = nullptr;
};

}  // namespace Nimbara
