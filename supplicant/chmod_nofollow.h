// Changing the mode of a file whose directory other programs can write:
// a symbolic link planted at the name is never followed.
#pragma once

#include <stdint.h>
#include <sys/types.h>

// 0; -1 with errno (EOPNOTSUPP when path is a symbolic link).
int32_t nwmngr_wsl_chmod_nofollow(const char *path, mode_t mode);
// The same through an O_PATH descriptor, for C libraries that refuse
// fchmodat's AT_SYMLINK_NOFOLLOW outright; needs /proc.
int32_t nwmngr_wsl_chmod_nofollow_by_fd(const char *path, mode_t mode);
