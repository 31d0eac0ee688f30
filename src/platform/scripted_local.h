#pragma once
// Pieces the scripted form's files share.

void scripted_idle_pass();        // advances virtual time one step and runs the ticks that fell due
bool scripted_real_time();        // real threads and the real clock are in use
void timer_scripted_reset();      // kills the timer; clock 0, step 10, virtual time again
void keyboard_scripted_reset();   // no script, no reads, all keys up
void presenter_scripted_reset();  // no frames, no sink, no clear colour
