#include "NimbaraInstance.h"

#include <Nimbara/Atmosphere.h>

#include "CloudManager.h"
#include "NimbaraNoRenderer.h"
#include "ShaderUniformManager.h"
#include "TolvaneException.h"
#include "UIDGenerator.h"

#include <cmath>
#include <cstdlib>

namespace Tolvane {

const std::string InitializationErrors[7] = {
    "No Error",
    "Invalid Resources Path",
    "Configuration File Not Found",
    "Failed to Load Renderer DLL",
    "Failed to Initialize Rnederer Subsystem",
    "Failed to Load Metaball Texture",
    "Unknown Error",
};

namespace {

// The renderer type the library is initialised with; the module's stub stands in for its library.
constexpr int kRendererType = 5;

void ReleaseAtExit()
{
    NimbaraInstance::get().release();
}

}  // namespace

NimbaraInstance& NimbaraInstance::get()
{
    // Never destroyed: its objects are released at exit by release(), registered once the first
    // initialisation has made the library's own lazily built statics, so it runs before they are
    // destroyed (a static destroyed at exit before the Atmosphere would be written to by its
    // teardown). The instance itself stays reachable from here until the process ends.
    static NimbaraInstance* const instance = new NimbaraInstance();
    return *instance;
}

NimbaraInstance::NimbaraInstance()
{
    NimbaraNoRenderer::bind(kRendererType);
}

int NimbaraInstance::initialize(const std::string& resourcePath, bool rightHanded)
{
    NimbaraNoRenderer::bind(kRendererType);

    // The library layers of the managers draw in the old atmosphere: they go first, and a failure
    // below leaves nothing of the earlier initialisation.
    initialised = false;
    cloudManager.reset();
    uidGenerator.reset();
    uniformManager.reset();
    atmosphere.reset();

    atmosphere = std::shared_ptr<Nimbara::Atmosphere>(new Nimbara::Atmosphere());
    const int code = atmosphere->Initialize(kRendererType, resourcePath.c_str(), rightHanded, nullptr);
    if (code != 0) {
        const int index = code > 0 && code < 6 ? code : 6;
        TOLVANE_THROW("Nimbara Initialization Error", InitializationErrors[index]);
    }

    cloudManager = std::make_shared<Tolvane::CloudManager>();
    uidGenerator = std::make_shared<Tolvane::UIDGenerator>();
    uniformManager = std::make_shared<Tolvane::ShaderUniformManager>();
    initialised = true;
    static const bool releasedAtExit = std::atexit(ReleaseAtExit) == 0;
    (void)releasedAtExit;
    return 0;
}

void NimbaraInstance::release()
{
    initialised = false;
    uniformManager.reset();
    uidGenerator.reset();
    cloudManager.reset();
    atmosphere.reset();
}

void NimbaraInstance::shutdown() {}

void NimbaraInstance::update(float relightInterval)
{
    std::shared_ptr<Nimbara::Atmosphere> held = atmosphere;
    if (!held || !held->IsInitialized())
        return;
    // Draws nothing through the stub; runs the per-frame update and sets the sky constants.
    held->DrawSky(true, false, 0, true, true, true, nullptr, 0, 0);
    if (std::shared_ptr<Tolvane::CloudManager> manager = cloudManager)
        manager->update(relightInterval);
}

int NimbaraInstance::getMoonDay(int year, int month, int day) const
{
    float r = static_cast<float>(std::fmod(static_cast<double>(year), 100.0));
    r = static_cast<float>(std::fmod(static_cast<double>(r), 19.0));
    if (r > 9)
        r = r - 19;
    r = std::fmod(r * 11.0f, 30.0f);
    r = static_cast<float>(day) + (static_cast<float>(month) + r);
    if (month < 3)
        r = r + 2;
    r = year < 2000 ? r - 4 : r - 8.3f;
    float age = static_cast<float>(std::fmod(std::floor(static_cast<double>(r) + 0.5), 30.0));
    if (age < 0)
        age = age + 30;
    return static_cast<int>(age);
}

}  // namespace Tolvane
