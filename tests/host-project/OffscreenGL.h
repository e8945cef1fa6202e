// The window a host would have, without a window: an OpenGL context of Mesa's surfaceless EGL
// platform drawing into a small pbuffer, made current on the calling thread.
#pragma once

#include <string>
#include <vector>

class OffscreenGL
{
public:
    OffscreenGL(int width, int height);
    ~OffscreenGL();
    OffscreenGL(const OffscreenGL&) = delete;
    OffscreenGL& operator=(const OffscreenGL&) = delete;

    // Whether the context is current; otherwise Failure() says what went wrong.
    bool IsCurrent() const { return failure.empty(); }
    const std::string& Failure() const { return failure; }

    // The pbuffer's pixels as RGBA bytes, bottom row first.
    std::vector<unsigned char> ReadPixels() const;
    int Width() const { return width; }
    int Height() const { return height; }

private:
    int width;
    int height;
    void* display = nullptr;
    void* surface = nullptr;
    void* context = nullptr;
    std::string failure;
};
