#pragma once
// Pieces the web form's files share (window_web.cpp, timer_web.cpp, dinput_web.cpp,
// presenter_web.cpp); not for engine code.

void web_idle_pass();             // runs the ticks that fell due (page clock or virtual time), giving the browser its turn
bool web_virtual_time();          // the runner asked for virtual time: the clock moves only with idle passes
void web_yield_to_browser(bool animation_frame); // shows the latest frame, then lets the page run (until its next frame)
bool web_turn_next_pass();       // whether the next idle pass gives the browser its turn (and so shows the latest frame)
void web_wait(int ms);            // lets the page run for about this long (the program in the background)
void web_release_keys();          // every page key up (the canvas lost focus)
void web_reset_timer();           // no timer; page clock; step 10; virtual clock 0
void web_reset_keyboard();        // no script; every key up
void web_reset_presenter();       // no frames, no sink, no clear colour
void presenter_show_latest();     // draws the latest presented frame on the canvas, if it is new
