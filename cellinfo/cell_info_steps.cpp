#include "cellinfo/cell_info_steps.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "atcmd/at_split.h"
#include "base/field_number.h"
#include "base/nwmngr_log.h"
#include "base/text_field.h"
#include "cellinfo/cell_info_record.h"

namespace {

constexpr int32_t kMaxFields = 8;

// Where the parameters start behind each answer's prefix, colon and blank;
// the prefix itself is not compared.
constexpr size_t kOperatorSkip = nwmngr_prefix_len("+EOPS: ");
constexpr size_t kRegistrationSkip = nwmngr_prefix_len("+CGREG: ");
constexpr size_t kC2kSkip = nwmngr_prefix_len("+EC2KCELL: ");
constexpr size_t kAccessTechSkip = nwmngr_prefix_len("+ECSRA: ");
constexpr size_t kAccessTechSkipAfterBreak = nwmngr_prefix_len("\r\n+ECSRA: ");

struct split_fields {
    char *argv[kMaxFields];
    int32_t count;
};

split_fields split_from(char *text, size_t skip, int32_t max_fields) {
    split_fields fields{};
    fields.count = nwmngr_split_after(text, skip, max_fields, fields.argv);
    return fields;
}

// A field's number at index; one that starts past the text's end reads as 0.
uint32_t number_at(const char *text, size_t index) {
    if (strlen(text) < index)
        return 0;
    return nwmngr_field_number(text + index);
}

static_assert(sizeof(unsigned long) == 8, "C2K field 6 is read in 64 bits (LP64)");

} // namespace

// Answer e.g.: +EOPS: 0,2,"46692",7
const char *nwmngr_cell_info_operator_step(char *text, nw_rat_cell_info_t *record) {
    const split_fields fields = split_from(text, kOperatorSkip, 3);
    if (fields.count != 3)
        NWMNGR_LOGE("can't get plmn, response = (%s)", text);
    nwmngr_set_text_field(record->plmn, nwmngr_field_text(fields.argv[2]));
    record->status = CELL_INFO_WAIT_REGISTRATION;
    return CELL_INFO_CMD_REGISTRATION;
}

// Answer e.g.: +EC2KCELL: 1,13824,65535,1,4660,00A8C0FF000000000000000000A1B2C3,123,283
const char *nwmngr_cell_info_c2k_step(char *text, nw_rat_cell_info_t *record) {
    const split_fields fields = split_from(text, kC2kSkip, kMaxFields);
    if (fields.count != kMaxFields) {
        NWMNGR_LOGE("can't get plmn, response = (%s)", text);
        return nullptr;
    }

    const char *const *argv = fields.argv;
    const uint32_t rat = nwmngr_field_number(argv[0]);
    if (rat >= 1 && rat <= 3) {
        record->rat_type = CELL_INFO_RAT_C2K_1 + static_cast<int32_t>(rat) - 1;
    } else {
        NWMNGR_LOGE("imsm_get_plmn_c2k, rat_type = %s error", argv[0]);
    }
    NWMNGR_LOGD("argv[0] = %s, rat = %d, rat_type = %d", argv[0], static_cast<int>(rat),
                record->rat_type);

    nwmngr_set_text_field(record->c2k_field1, argv[1]);
    nwmngr_set_text_field(record->c2k_field2, argv[2]);
    nwmngr_set_text_field(record->c2k_field3, argv[3]);
    nwmngr_set_text_field(record->c2k_field4, argv[4]);
    nwmngr_set_text_field(record->c2k_field5, argv[5]);
    // Written again in decimal: leading zeros go, no digits give 0.
    snprintf(record->c2k_field6, sizeof(record->c2k_field6), "%lu", strtoul(argv[6], nullptr, 10));
    nwmngr_set_text_field(record->c2k_field7, argv[7]);
    record->status = CELL_INFO_IDLE;
    return nullptr;
}

// Answer e.g. (27.007, n 3): +CGREG: 3,1,"1A2B","01C3A1F0",2,"3F",0,0
const char *nwmngr_cell_info_registration_step(char *text, nw_rat_cell_info_t *record) {
    const split_fields fields = split_from(text, kRegistrationSkip, kMaxFields);
    if (fields.count <= 3) {
        NWMNGR_LOGE("can't get lac&ci, response = (%s)", text);
        return nullptr;
    }
    nwmngr_set_text_field(record->lac, fields.argv[2]);
    nwmngr_set_text_field(record->ci, fields.argv[3]);
    record->status = CELL_INFO_WAIT_ACCESS_TECH;
    return CELL_INFO_CMD_ACCESS_TECH;
}

// Answer e.g.: +ECSRA: 4, possibly after a line break
const char *nwmngr_cell_info_access_tech_step(const char *text, nw_rat_cell_info_t *record) {
    size_t index = kAccessTechSkip;
    if (strncmp(text, "\r\n", 2) == 0) {
        NWMNGR_LOGD("==");
        index = kAccessTechSkipAfterBreak;
    } else {
        NWMNGR_LOGD("!=");
    }

    // The serving radio 2 to 5 is access technology 1 to 4 of the record;
    // any other number, none included, counts as 3.
    const uint32_t radio = number_at(text, index);
    record->rat_type =
        radio >= 2 && radio <= 5 ? static_cast<int32_t>(radio - 1) : CELL_INFO_RAT_C2K;
    record->status = CELL_INFO_IDLE;
    return nullptr;
}
