/*
 * Builds one arc of the ring as a grid of vertices joined into a single triangle strip, and
 * recolours and resizes it on request. Each vertex keeps its angle in u, its height in v and its
 * density in s; ComputeVertices reads these and rewrites only colour and position, so it can run
 * every frame without errors building up. BuildGeometry must come first, since drawing and
 * recolouring do nothing without buffers.
 */
#include "AtmosphereSegment.h"

#include <Nimbara/Color.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RendererInterface.h>

#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace Nimbara {

AtmosphereSegment::AtmosphereSegment() : Renderable(false)
{
    Configuration::GetBoolValue("atmosphere-shadow-from-earth", shadowFromEarth);
}

AtmosphereSegment::~AtmosphereSegment()
{
    ReleaseBuffers();
}

void AtmosphereSegment::ReleaseBuffers()
{
    // Clearing the pointers matters as much as the deletes: BuildGeometry may return early after
    // this, and Draw then tests them.
    delete indexBuffer;
    indexBuffer = nullptr;
    delete vertexBuffer;
    vertexBuffer = nullptr;
}

void AtmosphereSegment::SetWorldPosition(const Vector3& position)
{
    worldPosition = position;
}

Vector3 AtmosphereSegment::GetWorldPosition(ThreadCameraStreamData* /*context*/)
{
    return worldPosition;
}

void AtmosphereSegment::DrawBlendedObject(Atmosphere*, Camera*, Camera*, const BillboardMatrix*, const CameraPosition*,
                                          int, ThreadCameraStreamData*)
{
}

bool AtmosphereSegment::Draw()
{
    if (vertexBuffer && indexBuffer)
        vertexBuffer->DrawIndexedStrip(*indexBuffer, true);
    return true;
}

bool AtmosphereSegment::Cull()
{
    return false;
}

bool AtmosphereSegment::BuildGeometry(float startAngle, float endAngle, float earthRadius, float scaleHeight,
                                      float atmosphereHeight, int lateral, int vertical, float brightness,
                                      ThreadCameraStreamData* context)
{
    // Comes before the argument checks, so a refused build leaves the segment empty.
    ReleaseBuffers();
    if (lateral < 2 || vertical < 2 || !context)
        return false;
    // Larger strips would overflow the int vertex and index counts.
    if ((2.0 * lateral + 2) * (vertical - 1.0) > INT32_MAX)
        return false;

    BufferUsage usage;
    usage.createNow = true;
    const int vertexCount = lateral * vertical;
    vertexBuffer = new (std::nothrow)
        VertexBuffer(vertexCount, RendererObjectName("AtmosphereSegment::VertexBuffer"), context, usage);
    if (vertexBuffer && vertexBuffer->LockBuffer()) {
        if (Vertex* vertices = vertexBuffer->GetVertices()) {
            // Dividing by lateral - 1 puts vertices on both end angles: 10 vertices over 0.314
            // radians are about 0.035 apart.
            const float step = (endAngle - startAngle) / static_cast<float>(lateral - 1);
            for (int r = 0; r < vertical; ++r) {
                // Equal steps of density 1 - r/(n-1); the top row would be infinitely high.
                const float height =
                    r == vertical - 1
                        ? atmosphereHeight
                        : -scaleHeight * std::log(1.0f - static_cast<float>(r) / static_cast<float>(vertical - 1));
                // Equals the height apart from float rounding at the size of the radius. With H =
                // 8435 and 10 rows, row 1 sits near 993, row 8 near 18534 and row 9 at the
                // atmosphere height.
                const float aboveSurface = (height + earthRadius) - earthRadius;
                // Undoes the logarithm above: row 1 of 10 gets 8/9 of the brightness, so 2.67 for
                // a brightness of 3. The top row comes out practically 0, which lets the outer
                // edge fade out.
                const float density = std::exp(-aboveSurface / scaleHeight) * brightness;
                for (int j = 0; j < lateral; ++j) {
                    const float theta = startAngle + static_cast<float>(j) * step;
                    Vertex& vertex = vertices[r * lateral + j];
                    // A unit circle that gives only the direction. ComputeVertices later scales it
                    // to the limb radius plus the height.
                    vertex.SetPosition(std::cos(theta), std::sin(theta), 0.0f, 1.0f);
                    vertex.SetColor(Color(1, 1, 1, 1));
                    vertex.u = theta;
                    vertex.v = aboveSurface;
                    vertex.s = density;
                    vertex.t = 0.0f;
                }
            }
        }
        vertexBuffer->UnlockBuffer();
    }

    // For 10 by 10 vertices: 9 strips of 20 indices plus 8 joins of 2 make 196, exactly what the
    // loops below write. The two must be changed together.
    const int indexCount = IndexCount(lateral, vertical);
    indexBuffer = new (std::nothrow)
        IndexBuffer(indexCount, RendererObjectName("AtmosphereSegment::IndexBuffer"), context, usage);
    if (indexBuffer && indexBuffer->LockBuffer()) {
        if (unsigned int* indices = indexBuffer->GetIndices()) {
            int k = 0;
            const unsigned int g = static_cast<unsigned int>(lateral);
            for (unsigned int r = 0; r + 1 < static_cast<unsigned int>(vertical); ++r) {
                // Zigzags between a row and the one above it: 0, 10, 1, 11 and so on up to 9, 19
                // for 10 vertices per row.
                for (unsigned int j = 0; j < g; ++j) {
                    indices[k++] = r * g + j;
                    indices[k++] = (r + 1) * g + j;
                }
                // Two repeated indices join this strip to the next without a visible triangle.
                if (r + 2 < static_cast<unsigned int>(vertical)) {
                    // After 9, 19 this adds 19, 10, and the next strip starts 10, 20. Each
                    // triangle across the join repeats an index and has no area. The last strip
                    // needs no join.
                    indices[k++] = (r + 2) * g - 1;
                    indices[k++] = (r + 1) * g;
                }
            }
        }
        indexBuffer->UnlockBuffer();
    }
    return true;
}

void AtmosphereSegment::ComputeVertices(const Vector3& sunDirection, const Matrix4& inverseRotation, float fadeRatio,
                                        float fade, float limbRadius, bool hdr)
{
    if (!vertexBuffer || !vertexBuffer->LockBuffer())
        return;
    Vertex* vertices = vertexBuffer->GetVertices();
    if (vertices) {
        for (int i = 0; i < vertexBuffer->GetCount(); ++i) {
            Vertex& vertex = vertices[i];
            const float density = vertex.s;
            float glow = fade;
            if (shadowFromEarth) {
                // The position is a unit vector after BuildGeometry but has the ring's full radius
                // after an earlier call. Normalizing below makes both give the same direction.
                const Vector4 world = Vector4(vertex.x, vertex.y, vertex.z, 1.0) * inverseRotation;
                Vector3 direction(world.x / world.w, world.y / world.w, world.z / world.w);
                direction.Normalize();
                const double w = direction.Dot(sunDirection);
                // Zero or less means the vertex faces away from the sun. With a ratio of 0.157, w
                // = -0.0785 gives a glow of 0.5. A ratio of 0 makes the night side dark at once
                // and avoids the division.
                if (w <= 0)
                    glow = fadeRatio > 0 ? static_cast<float>(1.0 - (-w) / fadeRatio) : 0.0f;
            }
            // Red and green get half of blue: a glow of 1 and a density of 3 give (1.5, 1.5, 3)
            // before the clamp.
            Color color(0.5f * glow * density, 0.5f * glow * density, glow * density, 1.0f);
            color.ClampToUnitOrHDR(hdr);
            vertex.SetColor(color);
            // Starts from the stored height rather than the current position, so repeated calls do
            // not make the ring grow.
            const float radius = limbRadius + vertex.v;
            vertex.x = std::cos(vertex.u) * radius;
            vertex.y = std::sin(vertex.u) * radius;
        }
    }
    // Also reached when the lock gave no vertices, so each successful lock is matched.
    vertexBuffer->UnlockBuffer();
}

}  // namespace Nimbara
