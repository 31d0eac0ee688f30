#pragma once
// The window procedure's state that other modules read.

extern int app_active;                     // non-zero while the program is the active application
