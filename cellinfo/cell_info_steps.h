// The steps of a cell-information collection: each reads one AT answer
// text into the record and sets the record's status.  The split works in
// place, so the text is the caller's writable copy.
#pragma once

#include "cellinfo/cell_info.h"

inline constexpr char CELL_INFO_CMD_OPERATOR[] = "AT+EOPS=3,2;+EOPS?";
inline constexpr char CELL_INFO_CMD_REGISTRATION[] = "AT+CGREG=3;+CGREG?";
inline constexpr char CELL_INFO_CMD_ACCESS_TECH[] = "AT+ECSRA=3";
inline constexpr char CELL_INFO_CMD_C2K_CELL[] = "AT+EC2KCELL?";

// Each returns the command that carries the collection on, or null when
// the collection's trigger event ends with this answer.
const char *nwmngr_cell_info_operator_step(char *text, nw_rat_cell_info_t *record);
const char *nwmngr_cell_info_c2k_step(char *text, nw_rat_cell_info_t *record);
const char *nwmngr_cell_info_registration_step(char *text, nw_rat_cell_info_t *record);
const char *nwmngr_cell_info_access_tech_step(const char *text, nw_rat_cell_info_t *record);
