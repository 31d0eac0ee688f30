// The peer's drawing: one OSMesa context with an RGBA colour buffer and a 24-bit depth
// buffer, a texture per texture name (its 8 mip levels through the full-bright palette)
// and one per face light map, made once; then per frame the board's two passes per face.

#define GL_GLEXT_PROTOTYPES 1  // glFogCoordPointer, which OSMesa exports
#include "peer_gl.h"

#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <map>

#include "assets/texture.h"
#include "image/rgb565.h"

namespace {

constexpr int32_t BASE_SIDE = 128;        // level 0 of every texture is 128 x 128
constexpr int32_t MIP_LEVELS = 8;         // 128 x 128 down to 1 x 1
constexpr int32_t MAX_LIGHT_MAP_SIDE = 256; // samples past this are left off, as on the board
constexpr int32_t FULL_BRIGHT_ROW = 31;   // the shade row that holds the texture's own colours

OSMesaContext context = nullptr;
std::vector<uint8_t> colour_buffer;       // RGBA, bottom row first
int32_t frame_width = 0, frame_height = 0;
std::map<std::string, GLuint> base_textures;
std::map<int32_t, GLuint> light_textures; // by face index
std::vector<PeerGlVertex> corners;        // the frame's corners, rebuilt every frame

int32_t ceil_log2(int32_t n)
{
    int32_t k = 0;
    while ((1 << k) < n)
        k++;
    return k;
}

std::string texture_name(const Face& face)
{
    // The level's name field need not be terminated.
    char name[sizeof face.texture_name + 1];
    std::memcpy(name, face.texture_name, sizeof face.texture_name);
    name[sizeof face.texture_name] = '\0';
    return name;
}

// The full-bright shade row turns each level's indices into colours, widened from 5-6-5
// as the board widens its palette (low bits zero).
GLuint make_base_texture(const std::string& name)
{
    const uint8_t* record = texture_ptr(name.c_str());
    const uint8_t* row = record + 2 * 256 * FULL_BRIGHT_ROW;
    uint8_t palette[256][4];
    for (int i = 0; i < 256; i++) {
        uint32_t k = static_cast<uint32_t>(row[2 * i] | (row[2 * i + 1] << 8));
        palette_rgb_from_565(k, palette[i]);
        palette[i][3] = 255;
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    std::vector<uint8_t> rgba(BASE_SIDE * BASE_SIDE * 4);
    for (int32_t level = 0; level < MIP_LEVELS; level++) {
        int32_t side = BASE_SIDE >> level;
        const uint8_t* texels = record + SHADE_TABLE_BYTES + MIP_LEVEL_OFFSET[level];
        for (int32_t i = 0; i < side * side; i++)
            std::memcpy(&rgba[4 * i], palette[texels[i]], 4);
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, MIP_LEVELS - 1);
    // Bilinear within the nearest level, wrapping: the board's filter and address modes.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return id;
}

// Samples are 4 bytes (red in byte 1, green 2, blue 3), cut to 5-6-5 as the board keeps
// them; texels past the samples stay black.
GLuint make_light_texture(const Face& face, const uint8_t* light_map)
{
    LightMapSize size = light_map_size(face);
    std::vector<uint8_t> rgba(static_cast<size_t>(size.width) * size.height * 4, 0);
    int32_t stride = face.light_map_cells_u + 1;
    for (int32_t j = 0; j < size.samples_v; j++)
        for (int32_t i = 0; i < size.samples_u; i++) {
            const uint8_t* sample = light_map + 4 * (j * stride + i);
            uint8_t* texel = &rgba[4 * (static_cast<size_t>(j) * size.width + i)];
            texel[0] = sample[1] & 0xF8;
            texel[1] = sample[2] & 0xFC;
            texel[2] = sample[3] & 0xF8;
            texel[3] = 255;
        }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width, size.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return id;
}

}  // namespace

LightMapSize light_map_size(const Face& face)
{
    LightMapSize size;
    size.samples_u = face.light_map_cells_u + 1;
    size.samples_v = face.light_map_cells_v + 1;
    if (size.samples_u > MAX_LIGHT_MAP_SIDE)
        size.samples_u = MAX_LIGHT_MAP_SIDE;
    if (size.samples_v > MAX_LIGHT_MAP_SIDE)
        size.samples_v = MAX_LIGHT_MAP_SIDE;
    if (size.samples_u < 1)
        size.samples_u = 1;
    if (size.samples_v < 1)
        size.samples_v = 1;
    size.width = 1 << ceil_log2(size.samples_u);
    size.height = 1 << ceil_log2(size.samples_v);
    return size;
}

PeerGlVertex peer_gl_vertex(const ClipVertex& corner, const Face& face, const LightMapSize& light, int32_t width,
                            int32_t height)
{
    // Screen pixels (y down) to normalised device coordinates, then to clip space by the
    // depth w, so OpenGL divides back to the same point and interpolates the attributes in
    // perspective. Pixel (i, j) is the screen point (i, j), as on the software path and the
    // board; OpenGL samples pixel centres, so the point moves on by half a pixel.
    double w = 1.0 / corner.inv_z;
    double x_ndc = 2.0 * (corner.x + 0.5) / width - 1.0;
    double y_ndc = 1.0 - 2.0 * (corner.y + 0.5) / height;
    // The usual projection's depth: z_ndc = a + b / w, from -1 at the near plane to 1 at the far.
    double a = (PEER_FAR + PEER_NEAR) / (PEER_FAR - PEER_NEAR);
    double b = -2.0 * PEER_FAR * PEER_NEAR / (PEER_FAR - PEER_NEAR);
    // Texel coordinates, the texture origin included (the board path's terms).
    double u = corner.u_over_z * w;
    double v = corner.v_over_z * w;
    PeerGlVertex out;
    out.clip[0] = static_cast<float>(x_ndc * w);
    out.clip[1] = static_cast<float>(y_ndc * w);
    out.clip[2] = static_cast<float>(a * w + b);
    out.clip[3] = static_cast<float>(w);
    out.base[0] = static_cast<float>(u / BASE_SIDE);
    out.base[1] = static_cast<float>(v / BASE_SIDE);
    // A light-map sample every 16 texels from the surface's origin, sample k at the centre
    // of texel k.
    out.light[0] = static_cast<float>(((u - face.texture_u_origin) / 16.0 + 0.5) / light.width);
    out.light[1] = static_cast<float>(((v - face.texture_v_origin) / 16.0 + 0.5) / light.height);
    out.fog = static_cast<float>(w);
    return out;
}

bool peer_gl_open(int32_t width, int32_t height, std::string* renderer)
{
    context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!context)
        return false;
    colour_buffer.assign(static_cast<size_t>(width) * height * 4, 0);
    if (!OSMesaMakeCurrent(context, colour_buffer.data(), GL_UNSIGNED_BYTE, width, height))
        return false;
    frame_width = width;
    frame_height = height;
    *renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);  // back faces are already gone
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);   // the light-map pass lands on its own face's depth
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_BLEND);
    GLfloat black[4] = {0, 0, 0, 1};
    glFogfv(GL_FOG_COLOR, black);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, static_cast<GLfloat>(PEER_FOG_START));
    glFogf(GL_FOG_END, static_cast<GLfloat>(PEER_FOG_END));
    glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);  // the depth w each corner brings
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_FOG_COORD_ARRAY);
    return glGetError() == GL_NO_ERROR;
}

void peer_gl_prepare(const FaceList& list)
{
    const Level& level = peer_level();
    for (const PeerFace& f : list.faces) {
        const Face& face = level.faces[f.face_index];
        std::string name = texture_name(face);
        if (!base_textures.count(name))
            base_textures[name] = make_base_texture(name);
        if (!(face.flags & (FACE_TRANSLUCENT | FACE_SKY)) && !light_textures.count(f.face_index))
            light_textures[f.face_index] = make_light_texture(face, level.light_maps + face.light_map_offset);
    }
}

void peer_gl_draw(const FaceList& list)
{
    const Level& level = peer_level();
    corners.resize(list.vertices.size());
    for (const PeerFace& f : list.faces) {
        const Face& face = level.faces[f.face_index];
        LightMapSize light = light_map_size(face);
        for (int32_t k = 0; k < f.vertex_count; k++)
            corners[f.first_vertex + k] =
                peer_gl_vertex(list.vertices[f.first_vertex + k], face, light, frame_width, frame_height);
    }
    const GLsizei stride = sizeof(PeerGlVertex);
    glVertexPointer(4, GL_FLOAT, stride, corners.data()->clip);
    glFogCoordPointer(GL_FLOAT, stride, &corners.data()->fog);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const PeerFace& f : list.faces) {
        const Face& face = level.faces[f.face_index];
        const bool translucent = (face.flags & FACE_TRANSLUCENT) != 0;
        // First pass: the texture, fogged; a translucent portal adds itself unfogged.
        glBindTexture(GL_TEXTURE_2D, base_textures[texture_name(face)]);
        glTexCoordPointer(2, GL_FLOAT, stride, corners.data()->base);
        if (translucent) {
            glBlendFunc(GL_ONE, GL_ONE);
            glDisable(GL_FOG);
        } else {
            glBlendFunc(GL_ONE, GL_ZERO);
            glEnable(GL_FOG);
        }
        // The sky box stands close round the eye but shows what is infinitely far: it
        // leaves the depth as it was, so a glass pane beyond it is still drawn over it.
        glDepthMask(face.flags & FACE_SKY ? GL_FALSE : GL_TRUE);
        glDrawArrays(GL_TRIANGLE_FAN, f.first_vertex, f.vertex_count);
        if (face.flags & (FACE_TRANSLUCENT | FACE_SKY))
            continue;
        // Second pass: the light map multiplied over it.
        glBindTexture(GL_TEXTURE_2D, light_textures[f.face_index]);
        glTexCoordPointer(2, GL_FLOAT, stride, corners.data()->light);
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        glDisable(GL_FOG);
        glDrawArrays(GL_TRIANGLE_FAN, f.first_vertex, f.vertex_count);
    }
    glFinish();
}

void peer_gl_read_rgb(std::vector<uint8_t>* rgb)
{
    rgb->resize(static_cast<size_t>(frame_width) * frame_height * 3);
    // The colour buffer holds the bottom row first.
    for (int32_t y = 0; y < frame_height; y++) {
        const uint8_t* from = &colour_buffer[4 * static_cast<size_t>(frame_height - 1 - y) * frame_width];
        uint8_t* to = &(*rgb)[3 * static_cast<size_t>(y) * frame_width];
        for (int32_t x = 0; x < frame_width; x++) {
            to[3 * x] = from[4 * x];
            to[3 * x + 1] = from[4 * x + 1];
            to[3 * x + 2] = from[4 * x + 2];
        }
    }
}

void peer_gl_close()
{
    if (!context)
        return;
    for (auto& [name, id] : base_textures)
        glDeleteTextures(1, &id);
    for (auto& [face, id] : light_textures)
        glDeleteTextures(1, &id);
    base_textures.clear();
    light_textures.clear();
    OSMesaDestroyContext(context);
    context = nullptr;
}
