#pragma once
// Pieces the interactive (SDL) form's files share. All SDL calls happen on the window
// thread: the thread that created the window.

#include <SDL.h>

bool on_window_thread();                // the caller is the window thread
void keyboard_snapshot_update();        // copies SDL's keyboard into the device's state (window thread, after pumping)
void presenter_attach(SDL_Window* window); // makes the renderer for the new window
void presenter_detach();                // drops the renderer before the window goes
const char* presenter_renderer_name();  // SDL's name of the renderer in use ("software", "opengl" ...), "" while none
void presenter_show_pending();          // shows a frame presented since the last showing (window thread)
void presenter_redraw();                // shows the last frame again (after an expose or resize)
void presenter_toggle_fullscreen();     // F11: the desktop's full screen and back
bool presenter_full_screen_wanted();    // the window is made covering the screen (presenter_set_options)
