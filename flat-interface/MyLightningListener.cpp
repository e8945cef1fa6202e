/*
 * Turns the lightning callback into a one-slot latch that a poll reads and resets.
 */
#include "MyLightningListener.h"

void MyLightningListener::LightningStruck(double strikeX, double strikeY, double strikeZ)
{
    x = strikeX;
    y = strikeY;
    z = strikeZ;
    struck = true;
}

bool MyLightningListener::Poll(double* strikeX, double* strikeY, double* strikeZ)
{
    if (strikeX)
        *strikeX = x;
    if (strikeY)
        *strikeY = y;
    if (strikeZ)
        *strikeZ = z;
    // Saved before the flag is cleared, otherwise every poll would return false.
    const bool arrived = struck;
    struck = false;
    return arrived;
}
