// The clock of the conditions: the passage of simulated time, fades, lightning and cloud growth all
// read it. The default counts milliseconds of the monotonic clock from the first reading of any
// default timer in the process. A host that runs its own clock (a paused or scrubbed simulation, a
// fixed frame step) derives from it and installs its timer with
// AtmosphericConditions::SetMillisecondTimer; the conditions never delete a host timer.
//
//     class SimulationClock : public Nimbara::MillisecondTimer {
//     public:
//         unsigned int GetMilliseconds() const override { return simulationMilliseconds; }
//         unsigned int simulationMilliseconds = 0;
//     };
//
// Readings wrap at 2^32 ms (about 49.7 days); users take differences in unsigned arithmetic.
#pragma once

namespace Nimbara {

class MillisecondTimer
{
public:
    MillisecondTimer() = default;
    virtual ~MillisecondTimer();
    MillisecondTimer(const MillisecondTimer&) = delete;
    MillisecondTimer& operator=(const MillisecondTimer&) = delete;

    // Milliseconds since the first call of the default implementation in this process (0 then).
    // Any thread may call it.
    virtual unsigned int GetMilliseconds() const;
};

}  // namespace Nimbara
