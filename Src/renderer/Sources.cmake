list(APPEND NIMBARA_SOURCES
    renderer/GlobalMutex.cpp
    renderer/IndexBuffer.cpp
    renderer/Renderable.cpp
    renderer/Renderer.cpp
    renderer/RendererCameraSort.cpp
    renderer/RendererLibrary.cpp
    renderer/RendererRenderableListener.cpp
    renderer/VertexBuffer.cpp)
