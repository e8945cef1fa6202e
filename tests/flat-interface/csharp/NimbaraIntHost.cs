// A C# host of libNimbaraInt.so, as a managed program drives it: DllImport declarations of the
// exports it uses (bool marshalled as one byte, int as 32 bits), a headless OpenGL context of its
// own (surfaceless EGL, llvmpipe) current on the calling thread, and the calling order of a host:
// initialise with the OpenGL renderer, time, place and conditions, a cirrus and a cumulus layer,
// frames read back, the sun's direction and colours, then lightning forced on a cumulonimbus layer
// and polled.
//
//     mono NimbaraIntHost.exe <resource folder>      (libNimbaraInt.so on LD_LIBRARY_PATH)
//
// Exit code 0 when every check holds, 1 when one fails (each failure on standard error), 77 when no
// headless OpenGL context can be made here (the reason on standard output).
using System;
using System.Runtime.InteropServices;

static class Nb
{
    const string Library = "NimbaraInt";

    [DllImport(Library)] public static extern IntPtr CreateAtmosphere();
    [DllImport(Library)] public static extern void DeleteAtmosphere(IntPtr atm);
    [DllImport(Library)]
    public static extern int InitializeAtmosphere(IntPtr atm, int rendererType, string resourcePath,
                                                  [MarshalAs(UnmanagedType.I1)] bool rightHanded, IntPtr environment);
    [DllImport(Library)] public static extern IntPtr GetAtmosphereConditions(IntPtr atm);
    [DllImport(Library)] public static extern void SetCameraMatrix(IntPtr atm, double[] m);
    [DllImport(Library)] public static extern void SetProjectionMatrix(IntPtr atm, double[] m);
    [DllImport(Library)]
    [return: MarshalAs(UnmanagedType.I1)]
    public static extern bool DrawSky(IntPtr atm, [MarshalAs(UnmanagedType.I1)] bool drawSky,
                                      [MarshalAs(UnmanagedType.I1)] bool clearDepth);
    [DllImport(Library)] [return: MarshalAs(UnmanagedType.I1)] public static extern bool DrawObjects(IntPtr atm);
    [DllImport(Library)] public static extern void GetSunPosition(IntPtr atm, out float x, out float y, out float z);
    [DllImport(Library)] public static extern void GetSunOrMoonPosition(IntPtr atm, out float x, out float y, out float z);
    [DllImport(Library)] public static extern void GetSunColor(IntPtr atm, out float r, out float g, out float b);
    [DllImport(Library)] public static extern void GetSunOrMoonColor(IntPtr atm, out float r, out float g, out float b);
    [DllImport(Library)] public static extern void GetAmbientColor(IntPtr atm, out float r, out float g, out float b);
    [DllImport(Library)] [return: MarshalAs(UnmanagedType.I1)] public static extern bool GetHDREnabled();
    [DllImport(Library)] public static extern double SetWorldUnits(IntPtr ignored, double metersPerUnit);

    [DllImport(Library)]
    public static extern void AtmConditionsSetTime(IntPtr c, int year, int month, int day, int hour, int minute,
                                                   double seconds, [MarshalAs(UnmanagedType.I1)] bool daylightSaving,
                                                   double timeZone);
    [DllImport(Library)] public static extern void AtmConditionsSetLocation(IntPtr c, double latitude, double longitude);
    [DllImport(Library)] public static extern double AtmConditionsSetTurbidity(IntPtr c, double turbidity);
    [DllImport(Library)] public static extern void AtmConditionsSetVisibility(IntPtr c, double visibility);
    [DllImport(Library)]
    public static extern int AtmConditionsSetWindVolume(IntPtr c, double minAltitude, double maxAltitude, double speed,
                                                        double direction);
    [DllImport(Library)] public static extern int AtmConditionsAddCloudLayer(IntPtr c, IntPtr layer);

    [DllImport(Library)] public static extern IntPtr CreateCloudLayer(int type, IntPtr atm);
    [DllImport(Library)] [return: MarshalAs(UnmanagedType.I1)] public static extern bool SeedCloudLayer(IntPtr layer, IntPtr atm);
    [DllImport(Library)] public static extern void CloudLayerSetBaseAltitude(IntPtr layer, double altitude);
    [DllImport(Library)] public static extern void CloudLayerSetBaseWidth(IntPtr layer, double width);
    [DllImport(Library)] public static extern void CloudLayerSetBaseLength(IntPtr layer, double length);
    [DllImport(Library)] public static extern void CloudLayerSetThickness(IntPtr layer, double thickness);
    [DllImport(Library)] public static extern void CloudLayerSetDensity(IntPtr layer, double density);
    [DllImport(Library)] public static extern void SetCloudLayerPosition(IntPtr layer, double east, double north);
    [DllImport(Library)] [return: MarshalAs(UnmanagedType.I1)] public static extern bool CloudLayerGetIsInfinite(IntPtr layer);
    [DllImport(Library)]
    public static extern void CloudLayerSetIsInfinite(IntPtr layer, [MarshalAs(UnmanagedType.I1)] bool infinite);
    [DllImport(Library)] public static extern void CloudLayerForceLightning(IntPtr layer);

    [DllImport(Library)] public static extern IntPtr CreateLightningListener();
    [DllImport(Library)] public static extern void DeleteLightningListener(IntPtr listener);
    [DllImport(Library)] public static extern void AddLightningListener(IntPtr layer, IntPtr listener);
    [DllImport(Library)]
    [return: MarshalAs(UnmanagedType.I1)]
    public static extern bool PollLightning(IntPtr listener, out double x, out double y, out double z);

    // The interface's own cloud type numbers.
    public const int Cirrus = 1, CumulusCongestus = 4, Cumulonimbus = 6;
    public const int OpenGL = 5;
}

// Desktop GL on Mesa's surfaceless EGL platform with a pbuffer, current on the calling thread.
sealed class HeadlessGL
{
    const string Egl = "libEGL.so.1", Gl = "libOpenGL.so.0";
    [DllImport(Egl)] static extern IntPtr eglQueryString(IntPtr display, int name);
    [DllImport(Egl)] static extern IntPtr eglGetProcAddress(string name);
    [DllImport(Egl)] static extern int eglGetError();
    [DllImport(Egl)] static extern uint eglInitialize(IntPtr display, IntPtr major, IntPtr minor);
    [DllImport(Egl)] static extern uint eglBindAPI(uint api);
    [DllImport(Egl)] static extern uint eglChooseConfig(IntPtr display, int[] attributes, out IntPtr config, int size, out int count);
    [DllImport(Egl)] static extern IntPtr eglCreateContext(IntPtr display, IntPtr config, IntPtr share, int[] attributes);
    [DllImport(Egl)] static extern IntPtr eglCreatePbufferSurface(IntPtr display, IntPtr config, int[] attributes);
    [DllImport(Egl)] static extern uint eglMakeCurrent(IntPtr display, IntPtr draw, IntPtr read, IntPtr context);
    [DllImport(Egl)] static extern uint eglDestroySurface(IntPtr display, IntPtr surface);
    [DllImport(Egl)] static extern uint eglDestroyContext(IntPtr display, IntPtr context);
    [DllImport(Gl)] static extern void glViewport(int x, int y, int width, int height);
    [DllImport(Gl)] static extern void glClearColor(float r, float g, float b, float a);
    [DllImport(Gl)] static extern void glClear(uint mask);
    [DllImport(Gl)] static extern void glPixelStorei(uint name, int value);
    [DllImport(Gl)] static extern void glReadPixels(int x, int y, int width, int height, uint format, uint type, byte[] pixels);

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    delegate IntPtr GetPlatformDisplay(uint platform, IntPtr nativeDisplay, IntPtr attributes);

    const int EGL_NONE = 0x3038;
    IntPtr display, context, surface;
    public readonly int Width, Height;

    HeadlessGL(int width, int height) { Width = width; Height = height; }

    // Null with the reason when no context can be made.
    public static HeadlessGL Create(int width, int height, out string reason)
    {
        reason = null;
        Environment.SetEnvironmentVariable("LIBGL_ALWAYS_SOFTWARE", Environment.GetEnvironmentVariable("LIBGL_ALWAYS_SOFTWARE") ?? "1");
        try {
            string extensions = Marshal.PtrToStringAnsi(eglQueryString(IntPtr.Zero, 0x3055)) ?? "";
            if (!extensions.Contains("EGL_MESA_platform_surfaceless")) {
                reason = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
                return null;
            }
            IntPtr address = eglGetProcAddress("eglGetPlatformDisplayEXT");
            if (address == IntPtr.Zero) {
                reason = "eglGetPlatformDisplayEXT is missing";
                return null;
            }
            var getDisplay = (GetPlatformDisplay)Marshal.GetDelegateForFunctionPointer(address, typeof(GetPlatformDisplay));
            var gl = new HeadlessGL(width, height);
            gl.display = getDisplay(0x31DD, IntPtr.Zero, IntPtr.Zero);
            if (gl.display == IntPtr.Zero || eglInitialize(gl.display, IntPtr.Zero, IntPtr.Zero) == 0 || eglBindAPI(0x30A2) == 0) {
                reason = string.Format("no surfaceless EGL display for desktop GL (EGL error 0x{0:x4})", eglGetError());
                return null;
            }
            int[] wanted = {0x3033, 0x0001, 0x3040, 0x0008, 0x3024, 8, 0x3023, 8, 0x3022, 8, 0x3021, 8, 0x3025, 24, 0x3026, 8, EGL_NONE};
            IntPtr config;
            int count;
            if (eglChooseConfig(gl.display, wanted, out config, 1, out count) == 0 || count < 1) {
                reason = "no RGBA8 pbuffer configuration with depth 24 for desktop GL";
                return null;
            }
            gl.context = eglCreateContext(gl.display, config, IntPtr.Zero, new[] {0x3098, 4, 0x30FB, 5, 0x30FD, 2, EGL_NONE});
            if (gl.context == IntPtr.Zero)
                gl.context = eglCreateContext(gl.display, config, IntPtr.Zero, new[] {EGL_NONE});
            gl.surface = eglCreatePbufferSurface(gl.display, config, new[] {0x3057, width, 0x3056, height, EGL_NONE});
            if (gl.context == IntPtr.Zero || gl.surface == IntPtr.Zero ||
                eglMakeCurrent(gl.display, gl.surface, gl.surface, gl.context) == 0) {
                reason = string.Format("no pbuffer context current (EGL error 0x{0:x4})", eglGetError());
                gl.Close();
                return null;
            }
            glViewport(0, 0, width, height);
            return gl;
        } catch (DllNotFoundException error) {
            reason = error.Message;
            return null;
        }
    }

    public void Clear()
    {
        glClearColor(0, 0, 0, 1);
        glClear(0x4000 | 0x0100);
    }

    // RGBA bytes, bottom row first.
    public byte[] ReadPixels()
    {
        var pixels = new byte[Width * Height * 4];
        glPixelStorei(0x0D05, 1);
        glReadPixels(0, 0, Width, Height, 0x1908, 0x1401, pixels);
        return pixels;
    }

    public void Close()
    {
        if (display == IntPtr.Zero)
            return;
        eglMakeCurrent(display, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero);
        if (surface != IntPtr.Zero)
            eglDestroySurface(display, surface);
        if (context != IntPtr.Zero)
            eglDestroyContext(display, context);
        display = surface = context = IntPtr.Zero;
    }
}

static class Program
{
    static int failures;

    static void Check(bool condition, string what)
    {
        if (condition)
            return;
        Console.Error.WriteLine("FAILED: " + what);
        ++failures;
    }

    // A camera at the origin facing north (-z) pitched up by `elevation` degrees, and its
    // perspective, both column by column.
    static void SetCamera(IntPtr atm, double elevation, double fov, double aspect)
    {
        double e = elevation * Math.PI / 180, ce = Math.Cos(e), se = Math.Sin(e);
        Nb.SetCameraMatrix(atm, new double[] {1, 0, 0, 0, 0, ce, -se, 0, 0, se, ce, 0, 0, 0, 0, 1});
        double t = 1 / Math.Tan(fov * Math.PI / 360), n = 1, f = 1e6;
        Nb.SetProjectionMatrix(atm, new double[] {t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, -(f + n) / (f - n), -1,
                                                  0, 0, -2 * f * n / (f - n), 0});
    }

    static byte[] Draw(IntPtr atm, HeadlessGL gl, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            gl.Clear();
            Check(Nb.DrawSky(atm, true, true), "DrawSky is true");
            Check(Nb.DrawObjects(atm), "DrawObjects is true");
        }
        return gl.ReadPixels();
    }

    static IntPtr AddLayer(IntPtr atm, IntPtr conditions, int type, double altitude, double width, double length,
                           double thickness, double density, double east, double north)
    {
        IntPtr layer = Nb.CreateCloudLayer(type, atm);
        Check(layer != IntPtr.Zero, "CreateCloudLayer(" + type + ") makes a layer");
        if (layer == IntPtr.Zero)
            return layer;
        Nb.CloudLayerSetBaseAltitude(layer, altitude);
        Nb.CloudLayerSetBaseWidth(layer, width);
        Nb.CloudLayerSetBaseLength(layer, length);
        Nb.CloudLayerSetThickness(layer, thickness);
        Nb.CloudLayerSetDensity(layer, density);
        Nb.SetCloudLayerPosition(layer, east, north);
        Check(Nb.SeedCloudLayer(layer, atm), "the layer of type " + type + " seeds");
        Check(Nb.AtmConditionsAddCloudLayer(conditions, layer) > 0, "the layer gets a handle");
        return layer;
    }

    static int Main(string[] arguments)
    {
        if (arguments.Length != 1) {
            Console.Error.WriteLine("usage: NimbaraIntHost.exe <resource folder>");
            return 2;
        }
        const int width = 160, height = 120;
        string reason;
        HeadlessGL gl = HeadlessGL.Create(width, height, out reason);
        if (gl == null) {
            Console.WriteLine("skipped: no headless OpenGL context: " + reason);
            return 77;
        }

        // Library-wide values cross as one byte and as doubles.
        Check(!Nb.GetHDREnabled(), "HDR is off at start");
        Check(Nb.SetWorldUnits(IntPtr.Zero, 0) == 1.0, "a zero world unit keeps the scale 1");

        IntPtr atm = Nb.CreateAtmosphere();
        Check(atm != IntPtr.Zero, "CreateAtmosphere");
        int code = Nb.InitializeAtmosphere(atm, Nb.OpenGL, arguments[0], true, IntPtr.Zero);
        Check(code == 0, "InitializeAtmosphere returns 0, not " + code);
        if (code != 0) {
            Nb.DeleteAtmosphere(atm);
            gl.Close();
            return 1;
        }
        IntPtr conditions = Nb.GetAtmosphereConditions(atm);
        Nb.AtmConditionsSetTime(conditions, 2024, 6, 21, 13, 0, 0.0, true, -8.0);
        Nb.AtmConditionsSetLocation(conditions, 47.6, -122.3);
        Check(Nb.AtmConditionsSetTurbidity(conditions, 20) == 8, "the turbidity is clamped to 8");
        Check(Nb.AtmConditionsSetTurbidity(conditions, 2.5) == 2.5, "a turbidity of 2.5 is taken");
        Nb.AtmConditionsSetVisibility(conditions, 40000);
        Check(Nb.AtmConditionsSetWindVolume(conditions, 0, 20000, 0, 0) > 0, "a wind volume gets a handle");
        SetCamera(atm, 15, 60, (double)width / height);

        byte[] clear = Draw(atm, gl, 2);
        AddLayer(atm, conditions, Nb.Cirrus, 8000, 60000, 60000, 500, 0.8, 0, -20000);
        AddLayer(atm, conditions, Nb.CumulusCongestus, 1200, 16000, 10000, 1500, 0.9, 0, -9000);
        byte[] cloudy = Draw(atm, gl, 3);

        // The clouds are there: white or grey where the clear sky was blue, over a good part of the
        // picture.
        int greyer = 0;
        for (int i = 0; i < width * height; ++i) {
            int p = 4 * i, change = 0;
            for (int k = 0; k < 3; ++k)
                change = Math.Max(change, Math.Abs(clear[p + k] - cloudy[p + k]));
            if (change > 24 && cloudy[p + 2] - cloudy[p] < clear[p + 2] - clear[p] - 12)
                ++greyer;
        }
        Check(greyer > width * height / 20, "clouds cover more than 5% of the picture (" + greyer + " pixels)");

        // Early afternoon in June at 47.6 N: the sun high in the south (+z), bright and nearly white.
        float x, y, z, r, g, b, sx, sy, sz;
        Nb.GetSunPosition(atm, out x, out y, out z);
        Check(Math.Abs(x * x + y * y + z * z - 1) < 1e-5, "the sun direction is a unit vector");
        Check(y > Math.Sin(50 * Math.PI / 180) && z > 0, "the sun stands high in the south");
        Nb.GetSunOrMoonPosition(atm, out sx, out sy, out sz);
        Check(sx == x && sy == y && sz == z, "by day the brighter body is the sun");
        Nb.GetSunColor(atm, out r, out g, out b);
        Check(r > 0.5 && g > 0.5 && b > 0.5 && r <= 1 && g <= 1 && b <= 1, "the sun is bright and nearly white");
        Nb.GetSunOrMoonColor(atm, out sx, out sy, out sz);
        Check(sx == r && sy == g && sz == b, "the sun-or-moon colour is the sun's");
        Nb.GetAmbientColor(atm, out r, out g, out b);
        Check(r > 0.2 && g > 0.2 && b > 0.2 && r <= 1 && g <= 1 && b <= 1, "the sky light lies in 0.2 .. 1");

        // Lightning forced on a thunderhead 10 km north reaches the listener as a strike there. The
        // storm is 20 km wide, so that well over a hundred of its column tops are cloud, each with a
        // bolt at a chance of 0.1: none at all is below one in a million (one in 25 at 5 km).
        IntPtr storm = AddLayer(atm, conditions, Nb.Cumulonimbus, 1000, 20000, 3000, 8000, 0.5, 0, -10000);
        Nb.CloudLayerSetIsInfinite(storm, true);
        Check(!Nb.CloudLayerGetIsInfinite(storm), "a cumulonimbus layer stays finite");
        IntPtr listener = Nb.CreateLightningListener();
        double lx, ly, lz;
        Check(!Nb.PollLightning(listener, out lx, out ly, out lz) && lx == 0 && ly == 0 && lz == 0,
              "a fresh listener polls false and zeros");
        Nb.AddLightningListener(storm, listener);
        Draw(atm, gl, 2);
        Nb.PollLightning(listener, out lx, out ly, out lz);
        Nb.CloudLayerForceLightning(storm);
        Draw(atm, gl, 1);
        Check(Nb.PollLightning(listener, out lx, out ly, out lz), "the forced strike is polled");
        Check(Math.Abs(lx) < 10500 && lz > -12000 && lz < -8000 && ly >= 0 && ly <= 9500,
              string.Format("the strike ({0}, {1}, {2}) comes from the storm", lx, ly, lz));
        Check(!Nb.PollLightning(listener, out lx, out ly, out lz), "a strike is polled once");

        // The layers go before the listener they call.
        Nb.DeleteAtmosphere(atm);
        Nb.DeleteLightningListener(listener);
        gl.Close();
        if (failures == 0)
            Console.WriteLine("NimbaraIntHost: every check holds");
        return failures == 0 ? 0 : 1;
    }
}
