# Billboards, their shared vertex buffers, the billboard shader and the billboard renderer.
list(APPEND NIMBARA_SOURCES
    billboards/Billboard.cpp
    billboards/BillboardBufferProvider.cpp
    billboards/BillboardRenderer.cpp
    billboards/BillboardShader.cpp
    billboards/Metaball.cpp
    billboards/SharedVertexBuffer.cpp)
