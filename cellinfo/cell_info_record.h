/*
 * Writing the cell-information record: its state and access-technology
 * values, and its fixed text fields.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string_view>

#include "base/nwmngr.h"

/* status: which answer the collection waits for. */
enum cell_info_status : int32_t {
    CELL_INFO_IDLE = 0,
    CELL_INFO_WAIT_FIRST = 1, /* operator, C2K cell or AP MAC */
    CELL_INFO_WAIT_REGISTRATION = 2,
    CELL_INFO_WAIT_ACCESS_TECH = 3,
};

/* rat_type: the requested access network, and the results of a collection. */
enum cell_info_rat : int32_t {
    CELL_INFO_RAT_3GPP = 1,
    CELL_INFO_RAT_WIFI = 2,
    CELL_INFO_RAT_C2K = 3,
    CELL_INFO_RAT_802_11 = 5,  /* Wi-Fi without a generation */
    CELL_INFO_RAT_802_11A = 6, /* IMC_RAT_TYPE_802_11a, kept when the probe fails */
    CELL_INFO_RAT_C2K_1 = 11,  /* C2K access technology 1, 2, 3: 11, 12, 13 */
};

/* Zero-fills the field and copies at most its size less one characters, so
 * a text field always ends in zeros. */
template <size_t N> void nwmngr_set_text_field(char (&field)[N], std::string_view text) {
    static_assert(N > 0);
    memset(field, 0, N);
    if (!text.empty())
        memcpy(field, text.data(), std::min(text.size(), N - 1));
}

/* A field that the splitter did not return is null; it reads as empty. */
inline std::string_view nwmngr_field_text(const char *field) {
    return field != nullptr ? std::string_view(field) : std::string_view();
}
