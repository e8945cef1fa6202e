// What the billboard tests share: a context over the recording fake renderer and helpers that read
// a billboard's four vertices back from its shared buffer.
#pragma once

#include "../renderer/FakeRendererFixture.h"

#include "billboards/Billboard.h"
#include "billboards/BillboardBufferProvider.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/VertexBuffer.h"

#include <array>
#include <memory>

namespace NimbaraTest {

class BillboardTest : public FakeRendererTest
{
protected:
    void TearDown() override
    {
        context.reset();
        FakeRendererTest::TearDown();
    }
    // A context of renderer type `type` recording into `rendererLog`. `nativeQuads` false makes
    // HasQuads fail, so shared buffers get an index buffer.
    Nimbara::ThreadCameraStreamData* MakeContext(NimbaraFake::FakeRendererLog& rendererLog, int type = 5,
                                                 bool nativeQuads = true)
    {
        if (!nativeQuads)
            rendererLog.failing.insert("HasQuads");
        context.reset(new Nimbara::ThreadCameraStreamData(true, 1.0, false));
        EXPECT_EQ(context->InitializeRenderer(type, true, &rendererLog, false, {}), 0);
        return context.get();
    }
    static std::array<Nimbara::Vertex, 4> Corners(const Nimbara::Billboard& billboard)
    {
        std::array<Nimbara::Vertex, 4> corners{};
        Nimbara::SharedVertexBuffer* shared = billboard.GetSharedVertexBuffer();
        EXPECT_NE(shared, nullptr);
        if (shared) {
            EXPECT_TRUE(shared->GetVertexBuffer()->Get(billboard.GetFirstVertex(), corners.data(), 4));
        }
        return corners;
    }

    std::unique_ptr<Nimbara::ThreadCameraStreamData> context;
};

}  // namespace NimbaraTest
