// The shell's camera and the 2D display's back buffer, which save_screen_shot reads; the
// tests set them up themselves in place of the shell and display libraries.

#include "app/app.h"
#include "display/ddraw_display.h"

Camera camera;
DirectDrawSurface* back_buffer;
