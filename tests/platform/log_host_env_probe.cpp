// Writes one log line and nothing else, for the test of NWMNGR_LOG_FILE,
// which the log reads once per process.
#include "base/tafe.h"

int main() {
    return __android_log_print(4, "PROBE", "from the probe %d", 7) > 0 ? 0 : 1;
}
