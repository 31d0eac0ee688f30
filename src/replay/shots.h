#pragma once
// --shot-png: each test.pcx the program saves on an S press, converted to
// shot_NNN.png in the capture directory (N the press's number from 1).

#include <string>

bool shots_start(std::string* message); // finds the script's S presses, removes an old test.pcx; false with why
void convert_shots();                   // converts the shot of the latest press the game tick has reached
void restore_last_shot();               // at the end: the last shot converted back as test.pcx
