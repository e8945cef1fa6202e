#include <Nimbara/Atmosphere.h>

#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/ResourceLoader.h>

#include "Profiler.h"
#include "ThreadCameraStreamData.h"

#include <new>

namespace Nimbara {

ResourceLoader* Atmosphere::resourceLoader = nullptr;
ResourceLoader* Atmosphere::defaultResourceLoader = nullptr;
RandomNumberGenerator* Atmosphere::defaultRandomNumberGenerator = nullptr;
double Atmosphere::unitScale = 1.0;
bool Atmosphere::enableHDR = false;
char* Atmosphere::userDefinedVertString = nullptr;
char* Atmosphere::userDefinedFragString = nullptr;
Color Atmosphere::atmosphereColorAtTop(1.0f, 0.96f, 0.94f, 1.0f);
bool Atmosphere::enforceStrictWeakOrdering = false;
int Atmosphere::liveCount = 0;

namespace {

const char* const kDefaultResourceFolder = "./Resources/";

void FreeHostText(char*& text)
{
    if (text)
        Allocator::Current()->dealloc(text);
    text = nullptr;
}

}  // namespace

Atmosphere::Atmosphere()
{
    conditions = new AtmosphericConditions();
    conditions->SetAtmosphere(this);

    if (!defaultRandomNumberGenerator)
        defaultRandomNumberGenerator = new DefaultRandomNumberGenerator();
    randomNumberGenerator = defaultRandomNumberGenerator;

    if (!resourceLoader) {
        defaultResourceLoader = ::new ResourceLoader();
        resourceLoader = defaultResourceLoader;
        resourceLoader->SetResourceDirPath(kDefaultResourceFolder);
    }
    ++liveCount;
}

Atmosphere::~Atmosphere()
{
    delete conditions;
    conditions = nullptr;

    FreeHostText(userDefinedVertString);
    FreeHostText(userDefinedFragString);

    if (configurationHeld) {
        Configuration::Destroy();
        configurationHeld = false;
    }

    if (--liveCount <= 0) {
        if (resourceLoader == defaultResourceLoader)
            resourceLoader = nullptr;
        ::delete defaultResourceLoader;
        defaultResourceLoader = nullptr;
        if (randomNumberGenerator == defaultRandomNumberGenerator)
            randomNumberGenerator = nullptr;
        delete defaultRandomNumberGenerator;
        defaultRandomNumberGenerator = nullptr;
        Profiler::Destroy();
    }

    delete defaultContext;
    defaultContext = nullptr;

    delete mutex;
    mutex = nullptr;
}

int Atmosphere::Initialize(int rendererType, const char* resourcePath, bool rightHanded, void* environment)
{
    return Initialize(rendererType, resourcePath, rightHanded, environment, NbVector<unsigned int>());
}

int Atmosphere::Initialize(int rendererType, const char* resourcePath, bool rightHanded, void* environment,
                           const NbVector<unsigned int>& hostShaders)
{
    if (&hostShaders != &hostShaderIds)
        hostShaderIds = hostShaders;

    if (resourcePath) {
        resourceLoader->SetResourceDirPath(resourcePath);
        char* buffer = nullptr;
        unsigned int size = 0;
        if (!resourceLoader->LoadResource("Nimbara.config", buffer, size, true))
            return 1;
        resourceLoader->FreeResource(buffer);
    }

    if (!configurationHeld) {
        if (!Configuration::Initialize())
            return 2;
        configurationHeld = true;
    }

    if (!defaultContext) {
        try {
            defaultContext = new (std::nothrow) ThreadCameraStreamData(rightHanded, unitScale, false);
        } catch (const std::bad_alloc&) {
            defaultContext = nullptr;
        }
        if (!defaultContext)
            return 4;
    }

    bool threadSafety = true;
    Configuration::GetBoolValue("enable-thread-safety", threadSafety);
    if (threadSafety && !mutex)
        mutex = new std::recursive_mutex();

    Configuration::GetBoolValue("enforce-strict-weak-ordering", enforceStrictWeakOrdering);
    Configuration::GetDoubleValue("atmosphere-scale-height-meters", atmosphereScaleHeight);

    double turbidity = 2.0;
    Configuration::GetDoubleValue("default-turbidity", turbidity);
    conditions->SetTurbidity(Clamp(turbidity, 1.8, 8.0));

    double height = 100000.0;
    Configuration::GetDoubleValue("atmosphere-height", height);
    atmosphereHeight = height * unitScale;
    Configuration::GetFloatValue("atmosphere-color-at-top-red", atmosphereColorAtTop.r);
    Configuration::GetFloatValue("atmosphere-color-at-top-green", atmosphereColorAtTop.g);
    Configuration::GetFloatValue("atmosphere-color-at-top-blue", atmosphereColorAtTop.b);
    atmosphereColorAtTop.ScaleToUnitOrHDR(enableHDR);

    fogFromCloudPrecipitation = false;
    monochromePrecipitationFog = false;
    Configuration::GetBoolValue("apply-fog-from-cloud-precipitation", fogFromCloudPrecipitation);
    Configuration::GetBoolValue("precipitation-fog-monochrome", monochromePrecipitationFog);
    Configuration::GetBoolValue("textures-are-shared", texturesShared);

    (void)rendererType;
    (void)environment;
    return 0;
}

void Atmosphere::SetConfigOption(const char* key, const char* value)
{
    if (key && value)
        Configuration::Set(key, value);
}

}  // namespace Nimbara
