#pragma once
// Screen shots: the active back buffer saved as a 24-bit run-length encoded PCX file.

#include <cstdint>

#include "geom/camera.h"

void save_screen_shot(const Camera* camera);   // writes "test.pcx" from the back buffer of the camera's rasteriser
void pcx_save(const char* name, uint8_t bits, const uint16_t* pixels, uint16_t width, uint16_t height,
              uint16_t pitch);  // 16-bit pixels (5-5-5 when bits is 15, else 5-6-5) to a PCX file
