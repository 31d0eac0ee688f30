// The shell's state the portal view reads, provided here in place of the shell.

#include "app/app.h"

Camera camera;
int big_font = -1, small_font = -1;
