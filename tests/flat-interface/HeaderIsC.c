/* NimbaraInt.h is a C header: this file is compiled as C. */
#include <NimbaraInt.h>

int NimbaraIntHeaderIsC(void)
{
    /* One byte for bool, as the exports take it. */
    return sizeof(bool) == 1 && GetUnitScale() > 0;
}
