#include "psreg/op_profile.h"

int32_t g_opid = -1;
