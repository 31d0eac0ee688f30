#pragma once
// Shared pieces of the shell's tests: the one window of the scripted platform, a clean
// shell state, and the data files when the build has made them.

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "display/ddraw_display.h"
#include "display/display.h"
#include "platform/faults.h"
#include "platform/window/window.h"

// Registers the class and makes the one window, once per test process, and takes the
// messages its first show posts.
void make_window_once();
// Every fault off, the display closed, the shell's counters and menu at their start values.
void reset_shell();
// Copies of the four data files, or an empty string (with the reason) when the build has
// not made them.
std::string data_dir_or_reason(std::string* reason);
