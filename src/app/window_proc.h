#pragma once
// The window procedure's state that the rest of the shell reads.

extern int app_active;                     // non-zero while the program is the active application
