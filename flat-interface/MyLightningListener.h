// The flat interface's lightning listener: a host cannot receive calls, so the listener keeps the
// latest strike for the host to poll (PollLightning).
//
// It keeps no queue: a strike that arrives before the host polled the previous one overwrites it,
// and the poll reports the latest position once. The fields are written from the thread that runs
// DrawObjects (where lightning strikes) and read by the poll without a lock, so the host polls from
// that same thread.
#pragma once

#include <Nimbara/CloudLayer.h>

class MyLightningListener : public Nimbara::LightningListener
{
public:
    // Stores the world position of the strike (world units) and raises `struck`.
    void LightningStruck(double strikeX, double strikeY, double strikeZ) override;
    // Copies the latest strike position to the non-null outputs (also when nothing struck: zeros
    // before the first strike) and returns whether a strike arrived since the last poll, clearing
    // that.
    bool Poll(double* strikeX, double* strikeY, double* strikeZ);

    bool struck = false;  // a strike arrived since the last poll
    double x = 0;         // the latest strike, world units
    double y = 0;
    double z = 0;
};
