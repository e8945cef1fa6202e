// demo-opengl32: the library drawing its sky and clouds through the OpenGL renderer library in a
// GLUT window. Run it from a folder two levels below the build (the build puts it in
// <build>/SampleCode/demo-opengl32/), so that "../../Resources/" is the build's resource folder.
//
// Keys: arrows turn the camera, f and b move it forward and back, n shows the next cloud layer, a
// and d move the time 10 minutes later or earlier, p cycles the precipitation, Esc quits.
//
// "-autoTest" runs the screenshot test: a 1424 x 704 window without wind, a shot every ten frames
// into "../../autotest/gl32/" while the layers are stepped through; after the tenth shot the
// program exits. "-autoTest -autoTestSavingGoldenImages" marks the shot files as golden images.
//
// Exit codes: 0 when the user quits or the test has saved all its shots; 1 when the atmosphere
// cannot be initialised ("Error was <code>"); 2 when a shot cannot be saved.
#include "DemoAutoTest.h"
#include "DemoCamera.h"
#include "DemoCloudLayers.h"
#include "DemoInput.h"
#include "DemoScene.h"
#include "Screenshot.h"

#include <Nimbara/Nimbara.h>

#include <GL/freeglut.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

using NimbaraDemo::DemoAutoTest;

constexpr int kShotCount = 10;
// In test mode the layers would also step every 300 frames; the ten shots end the test first.
constexpr int kTestModeLayerStepFrames = 300;

struct Demo {
    NimbaraDemo::DemoOptions options;
    int window = 0;
    float aspect = 4.0f / 3.0f;
    // DrawObjects' lightning flag: off in test mode, so that no random strike lights a shot.
    bool drawLightning = true;
    Nimbara::Atmosphere* atmosphere = nullptr;
    std::unique_ptr<NimbaraDemo::DemoCloudLayers> layers;
    std::unique_ptr<NimbaraDemo::DemoInput> input;
    std::unique_ptr<DemoAutoTest> autoTest;
    int testModeCounter = 0;
};
Demo demo;

void CleanUp()
{
    demo.input.reset();
    demo.layers.reset();
    if (demo.atmosphere) {
        if (demo.atmosphere->GetDefaultThreadCameraStreamData())
            demo.atmosphere->GetConditions()->RemoveAllCloudLayers(nullptr, true, true);
        delete demo.atmosphere;
        demo.atmosphere = nullptr;
    }
}

// Ends the process after the clean-up. The context is released before the window goes, so that
// the driver frees the window's buffers.
void Quit(int code)
{
    CleanUp();
    if (Display* display = glXGetCurrentDisplay())
        glXMakeCurrent(display, None, nullptr);
    if (demo.window)
        glutDestroyWindow(demo.window);
    std::exit(code);
}

void DisplayFrame()
{
    if (!demo.atmosphere)
        return;
    if (demo.options.autoTest) {
        if (demo.testModeCounter >= kTestModeLayerStepFrames) {
            demo.layers->NextLayer();
            demo.testModeCounter = 0;
        } else {
            ++demo.testModeCounter;
        }
    }
    double projection[16];
    NimbaraDemo::DemoProjection(demo.aspect, projection);
    demo.atmosphere->SetProjectionMatrix(projection);
    double camera[16];
    NimbaraDemo::DemoCameraMatrix(demo.input->yaw, demo.input->pitch, demo.input->forward, camera);
    demo.atmosphere->SetCameraMatrix(camera);

    demo.atmosphere->DrawSky(true, false, 0.0, true, true, true, nullptr, 0.0, 0.0, nullptr);
    demo.atmosphere->DrawObjects(true, true, true, 0.9f, false, nullptr, true, true, demo.drawLightning, false,
                                 nullptr);

    if (demo.autoTest) {
        switch (demo.autoTest->Step(
            *demo.input, [](const std::string& file) { return NimbaraDemo::SaveScreenshotTGA(file.c_str()); })) {
        case DemoAutoTest::Result::Running:
            break;
        case DemoAutoTest::Result::Finished:
            std::printf("Saved %d shots in ../../autotest/gl32/\n", demo.autoTest->GetShotsTaken());
            Quit(0);
            break;
        case DemoAutoTest::Result::Failed:
            std::fprintf(stderr, "The screenshot test stopped: shot %d could not be saved\n",
                         demo.autoTest->GetShotsTaken() + 1);
            Quit(2);
            break;
        }
    }
    glutSwapBuffers();
    glutPostRedisplay();
}

void Reshape(int width, int height)
{
    demo.aspect = static_cast<float>(width) / static_cast<float>(height > 0 ? height : 1);
    glViewport(0, 0, width, height);
    // The library keeps the viewport it was given; without this it would go on drawing into the
    // window's first size.
    if (demo.atmosphere && demo.atmosphere->GetDefaultThreadCameraStreamData())
        demo.atmosphere->SetViewport(0, 0, width, height);
}

void Keyboard(unsigned char key, int, int)
{
    if (key == 27)
        Quit(0);
    if (demo.input)
        demo.input->HandleKey(NimbaraDemo::CharacterToAction(key));
}

void SpecialKey(int key, int, int)
{
    if (!demo.input)
        return;
    switch (key) {
    case GLUT_KEY_LEFT:
        demo.input->HandleKey(NimbaraDemo::ArrowToAction(NimbaraDemo::DemoArrow::Left));
        break;
    case GLUT_KEY_UP:
        demo.input->HandleKey(NimbaraDemo::ArrowToAction(NimbaraDemo::DemoArrow::Up));
        break;
    case GLUT_KEY_RIGHT:
        demo.input->HandleKey(NimbaraDemo::ArrowToAction(NimbaraDemo::DemoArrow::Right));
        break;
    case GLUT_KEY_DOWN:
        demo.input->HandleKey(NimbaraDemo::ArrowToAction(NimbaraDemo::DemoArrow::Down));
        break;
    default:
        break;
    }
}

// Swap interval 0 where the GLX driver lets it be set.
void DisableVsync()
{
    std::printf("Disabling vsync...\n");
    using SwapIntervalEXT = void (*)(Display*, GLXDrawable, int);
    using SwapIntervalMESA = int (*)(unsigned int);
    if (auto ext = reinterpret_cast<SwapIntervalEXT>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")))) {
        Display* display = glXGetCurrentDisplay();
        GLXDrawable drawable = glXGetCurrentDrawable();
        if (display && drawable) {
            ext(display, drawable, 0);
            return;
        }
    }
    if (auto mesa = reinterpret_cast<SwapIntervalMESA>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
        mesa(0);
}

}  // namespace

int main(int argc, char** argv)
{
    demo.options = NimbaraDemo::ParseDemoCommandLine(argc, argv);
    std::srand(demo.options.autoTest ? 0 : static_cast<unsigned>(std::time(nullptr)));
    demo.drawLightning = !demo.options.autoTest;

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(demo.options.windowWidth, demo.options.windowHeight);
    demo.window = glutCreateWindow("Nimbara demo-opengl32");
    // Closing the window returns from the main loop, so that the clean-up below runs.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutDisplayFunc(DisplayFrame);
    glutReshapeFunc(Reshape);
    glutKeyboardFunc(Keyboard);
    glutSpecialFunc(SpecialKey);

    demo.atmosphere = new Nimbara::Atmosphere();
    const int code = demo.atmosphere->Initialize(5, "../../Resources/", true, nullptr);
    // (Only into a configuration that was loaded: otherwise nothing would ever release them.)
    if (demo.options.autoTest && code == 0)
        NimbaraDemo::ApplyTestModeOptions(*demo.atmosphere);
    if (code != 0) {
        std::printf("Error was %d\n", code);
        Quit(1);
    }

    demo.atmosphere->SetUpVector(0, 1, 0);
    demo.atmosphere->SetRightVector(1, 0, 0);
    // The viewport the library draws into, given once instead of being read back every frame.
    demo.atmosphere->SetViewport(0, 0, demo.options.windowWidth, demo.options.windowHeight);

    demo.layers = std::make_unique<NimbaraDemo::DemoCloudLayers>(*demo.atmosphere, NimbaraDemo::DemoVariant::OpenGL);
    demo.input = std::make_unique<NimbaraDemo::DemoInput>(demo.layers.get());
    NimbaraDemo::SetDemoWind(*demo.atmosphere, demo.options.windFactor);
    demo.atmosphere->GetConditions()->SetVisibility(NimbaraDemo::kDemoVisibility);
    DisableVsync();
    NimbaraDemo::SetDemoPlaceAndTime(*demo.atmosphere);
    if (demo.options.autoTest)
        demo.autoTest =
            std::make_unique<DemoAutoTest>(kShotCount, "../../autotest/gl32/", ".tga", demo.options.savingGoldenImages);

    glutMainLoop();
    CleanUp();
    return 0;
}
