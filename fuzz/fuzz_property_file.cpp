// The property store's file loader on any file: the number of properties
// set, or a refusal that names a line the file has and sets nothing.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/tafe.h"
#include "fuzz/fuzz_env.h"
#include "platform/cutils/property_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int fd = [] {
        nwmngr_fuzz_env_init();
        return memfd_create("fuzz.prop", MFD_CLOEXEC);
    }();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    property_clear_all();
    property_set("fuzz.sentinel", "kept");
    int bad_line = -1;
    const char *reason = nullptr;
    // Lines as the loader counts them: "\n", "\r\n" and a lone "\r" end one.
    int lines = 1;
    for (size_t i = 0; i < size; ++i)
        lines += data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n'));
    const int set = property_load_file_report(path.c_str(), &bad_line, &reason);
    char value[PROPERTY_VALUE_MAX];
    property_get("fuzz.sentinel", value, "");
    if (set < 0) {
        // A refusal says why, names a line of the file, and changes nothing.
        if (reason == nullptr || reason[0] == '\0' || bad_line < 0 || bad_line > lines ||
            std::string(value) != "kept")
            abort();
        return 0;
    }
    if (bad_line != 0 || set > PROPERTY_FILE_ASSIGNMENTS_MAX || set > lines)
        abort();
    return 0;
}
