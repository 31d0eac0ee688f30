#pragma once
// The peer: the recorded faces drawn with OpenGL through Mesa's CPU rasteriser (OSMesa),
// as the board draws them: the base texture filtered bilinearly from its mip levels with
// linear black fog, then the light map multiplied over it in a second pass.

#include <cstdint>
#include <string>
#include <vector>

#include "peer_scene.h"

constexpr double PEER_FOG_START = 35.0;   // fog begins at this depth
constexpr double PEER_FOG_END = 300.0;    // and is full black from here
constexpr double PEER_NEAR = 0.0005;      // depth range of the projection: nearer than any
constexpr double PEER_FAR = 65536.0;      // portal the traversal keeps, beyond any wall

// Where a face's light map sits in its power-of-two texture.
struct LightMapSize {
    int32_t samples_u;  // samples kept across (at most the largest side)
    int32_t samples_v;
    int32_t width;      // the texture: the smallest powers of two holding the samples
    int32_t height;
};

// One corner as OpenGL takes it: clip-space position (so texture coordinates and fog are
// interpolated with perspective), base and light-map coordinates, fog distance.
struct PeerGlVertex {
    float clip[4];
    float base[2];
    float light[2];
    float fog;
};

LightMapSize light_map_size(const Face& face);  // the board's layout of the face's light map
// A traversal corner (screen pixels, y down; board texture terms) for a width x height frame.
PeerGlVertex peer_gl_vertex(const ClipVertex& corner, const Face& face, const LightMapSize& light, int32_t width,
                            int32_t height);

bool peer_gl_open(int32_t width, int32_t height, std::string* renderer); // makes the context and its buffer; false if OSMesa fails
void peer_gl_prepare(const FaceList& list);  // makes the textures the list's faces use (once each)
void peer_gl_draw(const FaceList& list);     // one whole frame: clear, both passes per face, finished
void peer_gl_read_rgb(std::vector<uint8_t>* rgb); // the last frame as packed 8-bit RGB, top row first
void peer_gl_close();                        // frees the textures and the context
