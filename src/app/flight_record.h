#pragma once
// Recording a flight: every key change the game tick reads, written as a key script that
// quarnel-replay plays back ("TICK down KEY" / "TICK up KEY"), after a header of comment
// lines and before a closing comment with the last tick and the camera's pose.

#include <cstdint>
#include <string>

// Creates (or empties) the record file; before the game tick starts. False with the reason.
bool record_open(const std::string& file, std::string* why);
// The header: level file, start mode, rasteriser, shake seed. Lines the tick recorded before
// it (during start-up) follow it. Once, right after start-up.
void record_header(const std::string& level_file, int32_t width, int32_t height, const char* rasteriser,
                   uint32_t seed);
// From the game tick after each keyboard read (read: whether it succeeded); does nothing
// while no record is open.
void record_keys(int32_t tick, bool read);
// The closing comments (frame rate, last tick and pose), then the file is closed; a failed
// write is reported on standard error. Safe to call more than once and with nothing open.
void record_close();
void record_discard();  // closes and removes the file (start-up refused an option)
bool record_failed();  // a write of the record file failed (the file is incomplete)
