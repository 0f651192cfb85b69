#include "atcmd/atcmd_channel.h"
