"""A headless OpenGL context for a Python host: desktop GL on Mesa's surfaceless EGL platform
(llvmpipe) with a pbuffer to draw into, made current on the calling thread, through ctypes.

    gl = gl_host.Context(160, 120)     # raises gl_host.Unavailable with the reason
    gl.clear(0, 0, 0)
    ... draw ...
    rgba = gl.read_pixels()            # bytes, bottom row first
"""
import ctypes
import os
from ctypes import POINTER, c_char_p, c_int, c_uint, c_void_p

EGL_EXTENSIONS = 0x3055
EGL_PLATFORM_SURFACELESS_MESA = 0x31DD
EGL_OPENGL_API = 0x30A2
EGL_SURFACE_TYPE, EGL_PBUFFER_BIT = 0x3033, 0x0001
EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT = 0x3040, 0x0008
EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE = 0x3024, 0x3023, 0x3022, 0x3021
EGL_DEPTH_SIZE, EGL_STENCIL_SIZE = 0x3025, 0x3026
EGL_WIDTH, EGL_HEIGHT = 0x3057, 0x3056
EGL_CONTEXT_MAJOR_VERSION, EGL_CONTEXT_MINOR_VERSION = 0x3098, 0x30FB
EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT = 0x30FD, 0x2
EGL_NONE = 0x3038

GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT = 0x4000, 0x0100
GL_RGBA, GL_UNSIGNED_BYTE, GL_PACK_ALIGNMENT = 0x1908, 0x1401, 0x0D05


class Unavailable(Exception):
    """No headless OpenGL context can be made here; the text says why."""


def _attributes(*pairs):
    values = list(pairs) + [EGL_NONE]
    return (c_int * len(values))(*values)


class Context:
    def __init__(self, width, height):
        # Software rendering on the calling thread and no shader cache, as the C++ tests have it:
        # the same pixels on every machine.
        os.environ.setdefault("LIBGL_ALWAYS_SOFTWARE", "1")
        os.environ.setdefault("LP_NUM_THREADS", "0")
        os.environ.setdefault("MESA_SHADER_CACHE_DISABLE", "true")
        try:
            egl = ctypes.CDLL("libEGL.so.1")
            gl = ctypes.CDLL("libOpenGL.so.0")
        except OSError as error:
            raise Unavailable(str(error))
        self.egl, self.gl, self.width, self.height = egl, gl, width, height
        egl.eglQueryString.restype = c_char_p
        egl.eglQueryString.argtypes = [c_void_p, c_int]
        egl.eglGetProcAddress.restype = c_void_p
        egl.eglGetProcAddress.argtypes = [c_char_p]
        egl.eglGetError.restype = c_int
        egl.eglInitialize.argtypes = [c_void_p, POINTER(c_int), POINTER(c_int)]
        egl.eglBindAPI.argtypes = [c_uint]
        egl.eglChooseConfig.argtypes = [c_void_p, POINTER(c_int), POINTER(c_void_p), c_int, POINTER(c_int)]
        egl.eglCreateContext.restype = c_void_p
        egl.eglCreateContext.argtypes = [c_void_p, c_void_p, c_void_p, POINTER(c_int)]
        egl.eglCreatePbufferSurface.restype = c_void_p
        egl.eglCreatePbufferSurface.argtypes = [c_void_p, c_void_p, POINTER(c_int)]
        egl.eglMakeCurrent.argtypes = [c_void_p, c_void_p, c_void_p, c_void_p]
        egl.eglDestroySurface.argtypes = [c_void_p, c_void_p]
        egl.eglDestroyContext.argtypes = [c_void_p, c_void_p]
        gl.glReadPixels.argtypes = [c_int, c_int, c_int, c_int, c_uint, c_uint, c_void_p]
        gl.glPixelStorei.argtypes = [c_uint, c_int]
        gl.glClearColor.argtypes = [ctypes.c_float] * 4
        gl.glClear.argtypes = [c_uint]
        gl.glViewport.argtypes = [c_int] * 4

        extensions = egl.eglQueryString(None, EGL_EXTENSIONS) or b""
        if b"EGL_MESA_platform_surfaceless" not in extensions:
            raise Unavailable("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)")
        address = egl.eglGetProcAddress(b"eglGetPlatformDisplayEXT")
        if not address:
            raise Unavailable("eglGetPlatformDisplayEXT is missing")
        get_platform_display = ctypes.CFUNCTYPE(c_void_p, c_uint, c_void_p, POINTER(c_int))(address)
        self.display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, None, None)
        if not self.display or not egl.eglInitialize(self.display, None, None):
            raise Unavailable("no surfaceless EGL display (EGL error 0x%04x)" % egl.eglGetError())
        if not egl.eglBindAPI(EGL_OPENGL_API):
            raise Unavailable("eglBindAPI(EGL_OPENGL_API) failed")
        config, count = c_void_p(), c_int(0)
        wanted = _attributes(EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                             EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24,
                             EGL_STENCIL_SIZE, 8)
        if not egl.eglChooseConfig(self.display, wanted, ctypes.byref(config), 1, ctypes.byref(count)) \
                or count.value < 1:
            raise Unavailable("no RGBA8 pbuffer configuration with depth 24 for desktop GL")
        version = _attributes(EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT)
        self.context = egl.eglCreateContext(self.display, config, None, version)
        if not self.context:
            self.context = egl.eglCreateContext(self.display, config, None, _attributes())
        if not self.context:
            raise Unavailable("eglCreateContext failed (EGL error 0x%04x)" % egl.eglGetError())
        self.surface = egl.eglCreatePbufferSurface(self.display, config, _attributes(EGL_WIDTH, width,
                                                                                     EGL_HEIGHT, height))
        if not self.surface:
            egl.eglDestroyContext(self.display, self.context)
            raise Unavailable("eglCreatePbufferSurface failed (EGL error 0x%04x)" % egl.eglGetError())
        if not egl.eglMakeCurrent(self.display, self.surface, self.surface, self.context):
            self.close()
            raise Unavailable("eglMakeCurrent failed (EGL error 0x%04x)" % egl.eglGetError())
        gl.glViewport(0, 0, width, height)

    def clear(self, r, g, b):
        self.gl.glClearColor(r, g, b, 1.0)
        self.gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)

    def read_pixels(self):
        """The pbuffer as RGBA bytes, bottom row first."""
        pixels = ctypes.create_string_buffer(self.width * self.height * 4)
        self.gl.glPixelStorei(GL_PACK_ALIGNMENT, 1)
        self.gl.glReadPixels(0, 0, self.width, self.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels)
        return pixels.raw

    def close(self):
        if self.display:
            self.egl.eglMakeCurrent(self.display, None, None, None)
            if self.surface:
                self.egl.eglDestroySurface(self.display, self.surface)
            if self.context:
                self.egl.eglDestroyContext(self.display, self.context)
        self.display = self.surface = self.context = None
