/*
 * Keeps one polyline's points, copies them into a pooled vertex buffer and draws them as one or
 * two overlaid line strips. Adding a point only marks the buffer stale; the copy is made by
 * BuildVertexBuffer, called directly or by the next Draw that finds the mark. Line widths and
 * colours come from the shared parameters, while the bolt passed to Draw supplies the alpha
 * factors.
 */
#include "weather/LightningBranch.h"

#include <Nimbara/RendererInterface.h>

#include "billboards/BillboardRenderer.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "weather/Lightning.h"
#include "weather/LightningParameters.h"

#include <cstdio>

namespace Nimbara {

LightningBranch::LightningBranch(double lineThickness, LightningParameters* shared, ThreadCameraStreamData* owner)
    : thickness(lineThickness), parameters(shared), context(owner)
{
}

LightningBranch::~LightningBranch()
{
    ReleaseVertexBuffer();
}

void LightningBranch::AddPoint(const Vector3& point)
{
    points.push_back(point);
    dirty = true;
}

void LightningBranch::ReleaseVertexBuffer()
{
    if (!vertexBuffer)
        return;
    // The pool is looked up through the context given at construction, the same one
    // BuildVertexBuffer acquires from, not the context passed to Draw.
    BillboardRenderer* pool = context ? context->GetBillboardRenderer() : nullptr;
    if (pool)
        pool->ReleaseVertexBuffer(vertexBuffer);
    else
        delete vertexBuffer;
    vertexBuffer = nullptr;
}

void LightningBranch::BuildVertexBuffer()
{
    ReleaseVertexBuffer();
    BillboardRenderer* pool = context ? context->GetBillboardRenderer() : nullptr;
    const int count = static_cast<int>(points.size());
    if (pool && count > 0)
        vertexBuffer = pool->AcquireVertexBuffer(count, RendererObjectName("LightningBranch::VertexBuffer"));
    if (vertexBuffer) {
        NbVector<Vertex> vertices(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            vertices[i].x = static_cast<float>(points[i].x);
            vertices[i].y = static_cast<float>(points[i].y);
            vertices[i].z = static_cast<float>(points[i].z);
            vertices[i].w = 1.0f;
        }
        vertexBuffer->Update(0, vertices.data(), count, false);
    } else {
        std::printf("vertexBuffer==0\n");
    }
    // Cleared even when no buffer was had, so Draw does not try again every frame; the next
    // AddPoint allows another attempt.
    dirty = false;
}

bool LightningBranch::Draw(bool hdr, double scale, Lightning* bolt, ThreadCameraStreamData* drawContext)
{
    if (!drawContext)
        drawContext = context;
    Renderer* renderer = drawContext ? drawContext->GetRendererIfCreated() : nullptr;
    if (!parameters || !bolt || !renderer)
        return true;

    const double glowWidth = parameters->glowWidth * thickness;
    // These are copies, so the boost and alpha below never accumulate in the shared parameters.
    Color glow = parameters->glowColor;
    Color core = parameters->lightningColor;
    if (hdr) {
        const float boost = parameters->hdrBoost;
        glow = Color(glow.r * boost, glow.g * boost, glow.b * boost, glow.a);
        core = Color(core.r * boost, core.g * boost, core.b * boost, core.a);
    }
    // The trunk flickers, the side branches fade; both fade in fog.
    const float alpha = static_cast<float>(mainBranch ? bolt->GetFlicker() : bolt->GetFade()) * bolt->GetFogAlpha();
    glow.a *= alpha;
    core.a *= alpha;

    if (dirty)
        BuildVertexBuffer();

    const bool fogWasOn = renderer->GetFogEnabled();
    renderer->EnableFog(false);
    renderer->EnableBackfaceCulling(false);

    void* handle = vertexBuffer ? vertexBuffer->GetHandle() : nullptr;
    const int count = static_cast<int>(points.size());
    // A strip the renderer refuses is drawn from the points in memory instead; only the strip path
    // clamps the width.
    auto drawLine = [&](const Color& color, double width) {
        if (!renderer->DrawLineStrip(handle, &color, count, parameters->ClampLineWidth(static_cast<float>(width))))
            renderer->DrawAALines(&color, width, &points);
    };
    // The test uses the width before distance scaling: thickness 3 with a glow factor of 4 gives
    // 12, so at scale 0.05 the glow is still drawn, at 0.6. It goes first so that the core blends
    // over it.
    if (glowWidth > 1)
        drawLine(glow, glowWidth * scale);
    drawLine(core, scale * thickness);

    renderer->EnableFog(fogWasOn);
    return true;
}

}  // namespace Nimbara
