#pragma once
// Mesa's GL keeps some memory for the whole process, reachable from its software driver's
// globals. When SDL lets GL go the driver is unloaded, and the leak checker, no longer able
// to see those globals or name the code, reports that memory as leaked from an unknown
// module. The window tests keep the driver loaded to the end, so only real leaks are told.
void keep_gl_driver_loaded();
