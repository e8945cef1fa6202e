// The conditions an Atmosphere draws: date, time, place, wind, fog, visibility, turbidity and the
// cloud layers. Every Atmosphere owns one, reached through Atmosphere::GetConditions.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class Atmosphere;

class AtmosphericConditions : public MemObject
{
public:
    AtmosphericConditions();
    virtual ~AtmosphericConditions();
    AtmosphericConditions(const AtmosphericConditions&) = delete;
    AtmosphericConditions& operator=(const AtmosphericConditions&) = delete;

    // The Atmosphere that owns these conditions; set once by it at construction.
    void SetAtmosphere(Atmosphere* owner) { atmosphere = owner; }
    Atmosphere* GetAtmosphere() const { return atmosphere; }

    // Atmospheric turbidity: 2 is a clear sky, about 8 a hazy one; no unit.
    void SetTurbidity(double value) { turbidity = value; }
    double GetTurbidity() const { return turbidity; }

private:
    Atmosphere* atmosphere = nullptr;
    double turbidity = 2.0;
};

}  // namespace Nimbara
