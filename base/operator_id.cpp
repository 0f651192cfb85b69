#include "base/operator_id.h"

int32_t g_opid = -1;
