// Test pieces for frames that draw one cloud-borne effect (a bolt, a veil) over the OpenGL
// renderer library: a host clock held still, and a layer that owns one test cloud and the effect
// it carries.
#pragma once

#include "../../unit/clouds/TestLayer.h"

#include <Nimbara/MillisecondTimer.h>

#include <memory>

namespace NimbaraTest {

// The host's clock, held still so timed effects stay put while llvmpipe draws.
class StillTimer : public Nimbara::MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return 10000; }
};

// A layer whose one cloud carries one effect; a test derives its Draw from it. The effect goes
// before the cloud it refers to.
template <class Effect> class CloudEffectLayer : public TestLayer
{
public:
    explicit CloudEffectLayer(Nimbara::Atmosphere* owner) : TestLayer(owner) {}
    ~CloudEffectLayer() override
    {
        effect.reset();
        cloud.reset();
    }

    std::unique_ptr<TestCloud> cloud;
    std::unique_ptr<Effect> effect;
};

}  // namespace NimbaraTest
