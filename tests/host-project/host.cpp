// A host program of its own: a June morning sky over Seattle, clear and then under a stratus deck,
// drawn by the OpenGL renderer library into an off-screen context, and a look at the pixels.
// It builds against an installed Nimbara (find_package) or a checkout (add_subdirectory).
#include <Nimbara/Nimbara.h>

#include "OffscreenGL.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    const char* resources = argc > 1 ? argv[1] : NIMBARA_RESOURCES;  // Nimbara_RESOURCE_DIR
    OffscreenGL gl(96, 64);  // the host's window: any current OpenGL 3.2+ context
    if (!gl.IsCurrent()) {
        std::fprintf(stderr, "%s\n", gl.Failure().c_str());
        return 2;
    }

    auto* atmosphere = new Nimbara::Atmosphere();
    // Renderer type 5, the OpenGL renderer; a right-handed world: x east, y up, z south.
    if (atmosphere->Initialize(5, resources, true, nullptr) != 0) {
        delete atmosphere;  // the reason is on standard error
        return 1;
    }
    Nimbara::AtmosphericConditions* conditions = atmosphere->GetConditions();
    Nimbara::LocalTime time;
    time.Set(2024, 6, 21, 10, 0, 0, -8, true);  // 10:00 Pacific daylight time
    Nimbara::Location place;
    place.SetLatitude(47.6);
    place.SetLongitude(-122.3);
    conditions->SetTime(time);
    conditions->SetLocation(place);

    // The camera at the origin looking north (-z), 20 degrees up, 60 degrees of vertical view.
    // Matrices are 16 doubles column by column.
    const double pi = 3.14159265358979, e = 20 * pi / 180, t = 1 / std::tan(30 * pi / 180);
    const double a = double(gl.Height()) / gl.Width(), n = 1, f = 100000;
    const double view[16] = {1, 0, 0, 0, 0, std::cos(e), -std::sin(e), 0, 0, std::sin(e), std::cos(e), 0, 0, 0, 0, 1};
    const double projection[16] = {t * a, 0, 0, 0, 0, t, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n),
                                   0};
    auto frame = [&] {
        atmosphere->SetCameraMatrix(view);
        atmosphere->SetProjectionMatrix(projection);
        glViewport(0, 0, gl.Width(), gl.Height());
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        atmosphere->DrawSky(true, false, 0, true, false, true, nullptr, 0, 0);
        // ... the host's own scene, lit by GetSunOrMoonColor and GetAmbientColor ...
        atmosphere->DrawObjects(true, true, true, 0, false, nullptr, true, false, true, false);
        return gl.ReadPixels();
    };
    const std::vector<unsigned char> clear = frame();

    // A stratus deck 60 km square from 1500 to 1800 m, its centre 5 km north of the camera (the
    // second argument runs south).
    Nimbara::CloudLayer* deck = Nimbara::CloudLayerFactory::Create(Nimbara::STRATUS, atmosphere);
    deck->SetBaseWidth(60000);
    deck->SetBaseLength(60000);
    deck->SetThickness(300);
    deck->SetDensity(0.8);
    deck->SetBaseAltitude(1500, false, nullptr);
    deck->SetLayerPosition(0, -5000);
    deck->SeedClouds(*atmosphere, nullptr);
    conditions->AddCloudLayer(deck);  // the conditions own it from here
    const std::vector<unsigned char> overcast = frame();
    delete atmosphere;

    // The deck overhead takes the blue out of the sky: mean blue minus red of the upper half.
    auto blueness = [&](const std::vector<unsigned char>& rgba) {
        double sum = 0;
        for (size_t i = rgba.size() / 2; i + 3 < rgba.size(); i += 4)
            sum += rgba[i + 2] - rgba[i];
        return sum / (rgba.size() / 8);
    };
    std::printf("resources %s\nblueness: clear %.1f, overcast %.1f\n", resources, blueness(clear), blueness(overcast));
    return blueness(overcast) < blueness(clear) - 20 ? 0 : 3;
}
