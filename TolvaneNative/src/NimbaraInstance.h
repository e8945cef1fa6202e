// The one object of the process that holds the library Atmosphere the module runs and the
// module's managers. Every SDK_ export goes through it:
//
//     Tolvane::NimbaraInstance& instance = Tolvane::NimbaraInstance::get();
//     instance.initialize("path/to/Resources/", true);   // throws TolvaneException on failure
//     instance.update(0.5f);                              // once per host frame
//     std::shared_ptr<Tolvane::CloudManager> clouds = instance.CloudManager();
//
// The handles are shared: a caller holding one keeps its object alive after a later
// initialisation replaced it in the instance.
//
// Threads: get() is safe to call first from several threads; everything else expects the host's
// one calling thread (only the identifier generator locks).
#pragma once

#include <memory>
#include <string>

namespace Nimbara {
class Atmosphere;
}

namespace Tolvane {

class CloudManager;
class ShaderUniformManager;
class UIDGenerator;

// The texts of the codes Atmosphere::Initialize returns, 0 to 6.
extern const std::string InitializationErrors[7];

class NimbaraInstance
{
public:
    // The instance, made on first use; it lives until the process ends (never destroyed).
    static NimbaraInstance& get();

    NimbaraInstance(const NimbaraInstance&) = delete;
    NimbaraInstance& operator=(const NimbaraInstance&) = delete;

    // Releases everything made so far (managers first, then their atmosphere), then initialises a
    // new Atmosphere over the resource folder with the module's own renderer and makes new
    // managers. 0 on success. On failure throws TolvaneException ("Nimbara Initialization Error"
    // with the text of the library's code) and leaves the instance uninitialised, holding the new,
    // uninitialised Atmosphere and no managers.
    int initialize(const std::string& resourcePath, bool rightHanded);
    // Does nothing: the objects live until the process ends.
    void shutdown();
    // Releases the uniform store, the identifier generator, the cloud manager and the Atmosphere,
    // in this order, leaving the instance uninitialised (at process exit).
    void release();
    // One frame: the library's sky pass (time, ephemeris, sky constants), then the cloud manager's
    // update with its relight throttle. Nothing without an initialised Atmosphere.
    void update(float relightInterval);

    bool isInitialized() const { return initialised; }
    std::string getLastError() const { return lastError; }
    void setLastError(const std::string& text) { lastError = text; }

    std::shared_ptr<Nimbara::Atmosphere> Atmosphere() const { return atmosphere; }
    std::shared_ptr<Tolvane::CloudManager> CloudManager() const { return cloudManager; }
    std::shared_ptr<Tolvane::UIDGenerator> UIDGenerator() const { return uidGenerator; }
    std::shared_ptr<Tolvane::ShaderUniformManager> ShaderUniformManager() const { return uniformManager; }

    // The moon's age in days, 0 to 29, by the rule of thumb for the golden number: from the
    // year's last two digits modulo 19 (centred on 0), times 11 modulo 30, plus day and month (two
    // more in January and February), less 4 before 2000 and 8.3 from 2000 on, rounded and taken
    // modulo 30. Good to about a day for the twentieth and twenty-first centuries; computed in
    // the float steps of the original rule so results match it exactly.
    int getMoonDay(int year, int month, int day) const;

private:
    NimbaraInstance();
    ~NimbaraInstance() = delete;

    // A new initialisation releases the managers before the Atmosphere they draw in.
    std::shared_ptr<Nimbara::Atmosphere> atmosphere;
    std::shared_ptr<Tolvane::CloudManager> cloudManager;
    std::shared_ptr<Tolvane::UIDGenerator> uidGenerator;
    std::shared_ptr<Tolvane::ShaderUniformManager> uniformManager;
    bool initialised = false;
    std::string lastError;
};

}  // namespace Tolvane
