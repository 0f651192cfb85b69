#include "atcmd/at_split.h"
