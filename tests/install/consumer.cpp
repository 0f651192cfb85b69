// A program of someone else's, built against an installed tree only: its
// package files give the headers and the libraries.  It runs the entity as
// a host does (init, version, exit) on the installed stand-ins, and proves
// that the library it ran is the installed one.
//
//   nwmngr-consumer PREFIX      exit 0 when all held, 1 otherwise
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/nwmngr.h"
#include "platform/tafe/tafe_host.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: nwmngr-consumer PREFIX\n");
        return 2;
    }
    char prefix[PATH_MAX], library[PATH_MAX];
    Dl_info where{};
    if (realpath(argv[1], prefix) == nullptr ||
        dladdr(reinterpret_cast<void *>(&nwmngr_entity_init), &where) == 0 ||
        where.dli_fname == nullptr || realpath(where.dli_fname, library) == nullptr) {
        fprintf(stderr, "consumer: cannot tell where the library was loaded from\n");
        return 1;
    }
    if (strncmp(library, prefix, strlen(prefix)) != 0 || library[strlen(prefix)] != '/') {
        fprintf(stderr, "consumer: the library is not the one under %s: %s\n", prefix, library);
        return 1;
    }
    nwmngr_entity_t entity{};
    if (nwmngr_entity_init(&entity, nullptr) != &entity) {
        fprintf(stderr, "consumer: nwmngr_entity_init failed\n");
        return 1;
    }
    nwmngr_entity_version();
    nwmngr_entity_exit(&entity);
    if (tafe_host_wait_idle(1000) != 0 || tafe_host_live_events() != 0 ||
        tafe_host_bad_frees() != 0) {
        fprintf(stderr, "consumer: events left behind: %ld live, %ld freed badly\n",
                tafe_host_live_events(), tafe_host_bad_frees());
        return 1;
    }
    printf("consumer: init, version and exit of %s\n", library);
    return 0;
}
