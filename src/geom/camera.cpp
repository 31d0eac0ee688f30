#include "geom/camera.h"

void camera_set_screen(Camera* camera, int32_t width, int32_t height)
{
    camera->x_scale = width * 0.5;
    camera->y_scale = height * (-0.6666666666666666);
    camera->x_centre = width * 0.5 + 0.5;
    camera->y_centre = height * 0.5 + 0.5;
    camera->screen_width = width;
    camera->screen_height = height;
    // Wider than 4:3 scales by the width, otherwise by the height.
    if (3 * width > 4 * height)
        camera->projection_factor = 3.2 / width;
    else
        camera->projection_factor = 2.4 / height;
}

// Only the upper end wraps, and only once per call.
static void turn(double* angle, double amount)
{
    *angle = *angle + amount;
    if (*angle >= ANGLE_WRAP)
        *angle = *angle - ANGLE_WRAP;
}

void camera_turn_pitch(Camera* camera, double amount) { turn(&camera->pitch, amount); }
void camera_turn_yaw(Camera* camera, double amount) { turn(&camera->yaw, amount); }
void camera_turn_roll(Camera* camera, double amount) { turn(&camera->roll, amount); }
