// One piece of the glowing ring the atmosphere shows around the Earth's limb from high altitude.
//
// A segment covers the angles [startAngle, endAngle] around the ring and runs up through the
// atmosphere in rows of equal density steps (see BuildGeometry). Its vertices lie in the ring's
// own plane: AtmosphereFromSpace places that plane perpendicular to the line of sight to the
// Earth's centre and draws every segment additively.
//
//     AtmosphereSegment segment;
//     segment.BuildGeometry(0, 0.314f, 6371000, 8435, 1000000, 10, 10, 3, context);
//     // per frame, without a shader: segment.ComputeVertices(sun, Q, ratio, fade, limb, hdr);
//     segment.Draw();
//
// Threads: a segment belongs to the context whose Renderer made its buffers.
#pragma once

#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include "renderer/Renderable.h"

namespace Nimbara {

class IndexBuffer;
class VertexBuffer;

class AtmosphereSegment : public Renderable
{
public:
    // Reads "atmosphere-shadow-from-earth" (true when absent).
    AtmosphereSegment();
    // Releases both buffers.
    ~AtmosphereSegment() override;

    void SetWorldPosition(const Vector3& position) override;
    Vector3 GetWorldPosition(ThreadCameraStreamData* context) override;
    // Segments are drawn by AtmosphereFromSpace directly, never through the blended-object list.
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int flag,
                           ThreadCameraStreamData* context) override;
    // Draws the vertex buffer as one indexed strip when both buffers exist. Always true.
    virtual bool Draw();
    // Segments are never culled: false.
    virtual bool Cull();

    // Builds the vertex and index buffers through the context's Renderer.
    // startAngle, endAngle: radians around the ring; earthRadius, scaleHeight, atmosphereHeight:
    // world units; lateral: vertices per row (at least 2); vertical: rows (at least 2);
    // brightness: dimensionless scale of the density. Rows sit at the heights
    // h_r = -H ln(1 - r/(n-1)) of an exponential atmosphere rho = exp(-h/H), so the density falls
    // by equal steps of 1/(n-1) from row to row; the last row (where that height is infinite) sits
    // at the atmosphere height. Each vertex carries position (cos theta, sin theta, 0, 1),
    // u = theta, v = height above the surface and s = exp(-v/H) x brightness. False (and nothing
    // built) for resolutions below 2, for an index count above 2^31 - 1 or without a context;
    // earlier buffers are released first.
    bool BuildGeometry(float startAngle, float endAngle, float earthRadius, float scaleHeight, float atmosphereHeight,
                       int lateral, int vertical, float brightness, ThreadCameraStreamData* context);

    // Colours the ring on the processor (used when there is no shader). For each vertex with
    // density d (its s coordinate): with the Earth's shadow, w = the unit direction of the vertex
    // (its position as a row vector times inverseRotation) dotted with the unit sun direction;
    // on the night side (w <= 0) the glow e = 1 - (-w)/fadeRatio, falling to 0 where |w| reaches
    // fadeRatio (fade distance / Earth radius), otherwise e = fade; without the shadow e = fade.
    // The colour (0.5 e d, 0.5 e d, e d, 1) is clamped by Color::ClampToUnitOrHDR(hdr); the
    // position becomes (cos u, sin u) x (limbRadius + v) in the ring's plane.
    void ComputeVertices(const Vector3& sunDirection, const Matrix4& inverseRotation, float fadeRatio, float fade,
                         float limbRadius, bool hdr);

    VertexBuffer* GetVertexBuffer() const { return vertexBuffer; }
    IndexBuffer* GetIndexBuffer() const { return indexBuffer; }
    bool GetShadowFromEarth() const { return shadowFromEarth; }

    // Index count of a strip over `lateral` x `vertical` vertices: (2g + 2)(n - 1) - 2.
    static int IndexCount(int lateral, int vertical) { return (2 * lateral + 2) * (vertical - 1) - 2; }

private:
    void ReleaseBuffers();

    Vector3 worldPosition;
    IndexBuffer* indexBuffer = nullptr;
    VertexBuffer* vertexBuffer = nullptr;
    bool shadowFromEarth = true;
};

}  // namespace Nimbara
