#pragma once
// Inside the level loader: the two halves of lev_load, kept apart so that tests can look at
// a file's records as read before the checks judge them.

#include "world/level.h"

bool level_read_sections(const char* file_name, Level* level); // header and six sections as stored; false only if the file cannot be opened
void level_check(const Level* level, const char* file_name);   // stops the program (fatal_error "lev_load") on the first broken invariant
