// Parsing the recipe file.

#include "recipe_file.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "texture.h"

// Turns recipe text into a list of texture sources, and a source into its image. read_recipe_file
// loads the text and finds its folder, parse_recipes joins continued lines into words, parse_entry
// reads one entry, and set_param checks each setting against the recipe's own table. The inner
// parsers return a message, empty for success, and parse_recipes adds file and line.
// make_source_image comes later and depends on whether an entry has a recipe or a PNG path.
const char RECIPE_EXAMPLE[] =
    "# three textures: a red brick wall, a seeded sky and a plank floor\n"
    "brick  brick  colour=#9a4a32 mortar=#a8a294 rows=8 cols=4\n"
    "sky    sky    cover=0.6 seed=3\n"
    "planks wood   planks=4 nails=1 \\\n"
    "              light=#b58650 dark=#5a3418\n";

// The length limit is what lets parse_entry copy the name into its fixed array with room for the
// NUL. The cast to unsigned char is needed because isalnum is undefined for negative values.
static bool valid_name(const std::string& s)
{
    if (s.empty() || s.size() > static_cast<size_t>(MAX_TEXTURE_NAME)) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// Takes exactly '#' and six hex digits, in either case, and packs them with red highest: #9a4a32
// becomes 0x9a4a32. The output is left alone on failure.
static bool parse_colour(const std::string& v, uint32_t* out)
{
    if (v.size() != 7 || v[0] != '#') return false;
    uint32_t c = 0;
    for (size_t i = 1; i < 7; i++) {
        if (!std::isxdigit(static_cast<unsigned char>(v[i]))) return false;
        c = c * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(v[i])) ? v[i] - '0' : (std::tolower(v[i]) - 'a' + 10));
    }
    *out = c;
    return true;
}

static bool parse_number(const std::string& v, double* out)
{
    if (v.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(v.c_str(), &end);
    // The whole word must be used up, so 4x is refused. errno catches values out of a double's
    // range, and isfinite catches the words inf and nan, which strtod accepts.
    if (errno != 0 || *end != '\0' || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

// Checks and stores one KEY=VALUE of a recipe entry; returns an empty string or a message.
static std::string set_param(TextureSource* src, const std::string& word, bool seen[MAX_RECIPE_PARAMS + 1])
{
    size_t eq = word.find('=');
    // A word that starts with '=' has no key. Only the first '=' separates, so any later one
    // belongs to the value.
    if (eq == std::string::npos || eq == 0) return "expected KEY=VALUE, found '" + word + "'";
    std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    const Recipe* r = src->params.recipe;
    if (key == "seed") {
        double d;
        // The upper limit is the largest uint32_t, so the cast below keeps the value exact.
        if (!parse_number(value, &d) || d < 0 || d > 4294967295.0 || d != std::floor(d))
            return "seed must be a whole number 0..4294967295, found '" + value + "'";
        // Seed is not in the recipe's parameter table, so it uses the extra slot past the table's
        // last index; that is why seen has MAX_RECIPE_PARAMS + 1 entries.
        if (seen[MAX_RECIPE_PARAMS]) return "seed given twice";
        seen[MAX_RECIPE_PARAMS] = true;
        src->params.seed = static_cast<uint32_t>(d);
        return "";
    }
    int i = find_param(r, key.c_str());
    if (i < 0) return "recipe '" + std::string(r->name) + "' has no parameter '" + key + "'";
    if (seen[i]) return "parameter '" + key + "' given twice";
    seen[i] = true;
    const ParamDef& def = r->params[i];
    if (def.kind == PARAM_COLOUR) {
        if (!parse_colour(value, &src->params.colour[i])) return key + " must be a colour #rrggbb, found '" + value + "'";
        return "";
    }
    double d;
    if (!parse_number(value, &d)) return key + " must be a number, found '" + value + "'";
    if (def.kind == PARAM_INTEGER && d != std::floor(d)) return key + " must be a whole number, found '" + value + "'";
    // Both limits are allowed values. The message goes through a stream because that prints 0.5 as
    // 0.5, where std::to_string would give 0.500000.
    if (d < def.lo || d > def.hi) {
        std::ostringstream m;
        m << key << " must be between " << def.lo << " and " << def.hi << ", found " << value;
        return m.str();
    }
    src->params.number[i] = d;
    return "";
}

// Parses one entry (its words already split); returns an empty string or a message.
static std::string parse_entry(const std::vector<std::string>& words, const char* folder, TextureSource* src)
{
    if (words.size() < 2) return "expected NAME RECIPE [KEY=VALUE]...";
    if (!valid_name(words[0]))
        return "bad texture name '" + words[0] + "' (1-" + std::to_string(MAX_TEXTURE_NAME) + " letters, digits or '_')";
    std::memset(src->name, 0, sizeof src->name);
    std::memcpy(src->name, words[0].c_str(), words[0].size());
    // Reset before the kind of entry is known: make_source_image takes a set recipe pointer to
    // mean a procedural texture, so a PNG entry must not carry one.
    src->params = RecipeParams{};
    if (words[1] == "png") {
        if (words.size() != 3) return "expected NAME png FILE";
        const std::string& f = words[2];
        // A relative path is joined to the recipe file's folder: tiles.png listed in art/walls.txt
        // becomes art/tiles.png. An absolute path, or any path when there is no folder, is used as
        // written.
        src->png_path = (f[0] == '/' || !folder || !*folder) ? f : std::string(folder) + "/" + f;
        return "";
    }
    const Recipe* r = find_recipe(words[1].c_str());
    if (!r) return "unknown recipe '" + words[1] + "' (see mipc --help)";
    // The defaults go in before the settings are read, so the loop below replaces just the values
    // the entry names.
    recipe_defaults(r, &src->params);
    bool seen[MAX_RECIPE_PARAMS + 1] = {};
    for (size_t i = 2; i < words.size(); i++) {
        std::string m = set_param(src, words[i], seen);
        if (!m.empty()) return m;
    }
    return "";
}

bool parse_recipes(const char* text, const char* file_label, const char* folder, std::vector<TextureSource>* out,
                   std::string* error)
{
    out->clear();
    std::istringstream in(text);
    std::string line;
    int line_no = 0, entry_line = 0;
    std::vector<std::string> words;
    bool continued = false;
    // Each failure inside the loop goes through here, which empties the list so that the caller
    // never gets part of a file.
    auto fail = [&](int at, const std::string& message) {
        *error = std::string(file_label) + ":" + std::to_string(at) + ": " + message;
        out->clear();
        return false;
    };
    while (true) {
        bool more = static_cast<bool>(std::getline(in, line));
        if (more) {
            line_no++;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t first = line.find_first_not_of(" \t");
            // Blank and comment lines are skipped only between entries. Inside a continued entry a
            // line starting with '#' is read as more words, and a blank line ends the entry.
            if (!continued && (first == std::string::npos || line[first] == '#')) continue;
            if (!continued) entry_line = line_no;
            bool again = false;
            size_t last = line.find_last_not_of(" \t");
            // Blanks after the backslash are tolerated, as the last visible character decides. The
            // backslash is erased with what follows, or it would be read as a word.
            if (last != std::string::npos && line[last] == '\\') {
                again = true;
                line.erase(last);
            }
            std::istringstream ws(line);
            std::string w;
            while (ws >> w) words.push_back(w);
            // While an entry continues, the words pile up over several lines and entry_line stays
            // at the first, which is the line that messages name.
            continued = again;
            if (continued) continue;
        } else if (continued) {
            // The text ran out while another line was still promised; without this test the
            // unfinished entry would be parsed as if it were whole.
            return fail(entry_line, "the entry's last line ends with '\\'");
        }
        // There are no words left on the final pass at the end of the text, or when a lone
        // backslash is followed by a blank line.
        if (!words.empty()) {
            if (out->size() >= static_cast<size_t>(MAX_TEXTURES))
                return fail(entry_line, "more than " + std::to_string(MAX_TEXTURES) + " textures");
            TextureSource src;
            src.line = entry_line;
            std::string m = parse_entry(words, folder, &src);
            if (!m.empty()) return fail(entry_line, m);
            // Compares with each earlier entry, ignoring case, so Brick after brick is refused and
            // the message gives the line of the first.
            for (const TextureSource& other : *out)
                if (strcasecmp(other.name, src.name) == 0)
                    return fail(entry_line, "texture '" + std::string(src.name) + "' already defined on line " +
                                                std::to_string(other.line));
            out->push_back(src);
            words.clear();
        }
        if (!more) break;
    }
    if (out->empty()) {
        *error = std::string(file_label) + ": no textures defined";
        return false;
    }
    return true;
}

bool read_recipe_file(const char* path, std::vector<TextureSource>* out, std::string* error)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = std::string("cannot open '") + path + "'";
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    // parse_recipes takes a C string and would stop at the first NUL, silently dropping the rest,
    // so such a file is refused here.
    if (text.find('\0') != std::string::npos) {
        *error = std::string(path) + ": not a text file";
        return false;
    }
    std::string folder = path;
    size_t slash = folder.find_last_of('/');
    // The text before the last slash: art/walls.txt gives art, while walls.txt gives an empty
    // folder, which leaves relative PNG paths as written.
    folder = slash == std::string::npos ? "" : folder.substr(0, slash);
    return parse_recipes(text.c_str(), path, folder.c_str(), out, error);
}

bool make_source_image(const TextureSource* source, Image* out, std::string* error)
{
    if (source->params.recipe) {
        make_recipe_image(&source->params, out);
        return true;
    }
    // Resampled straight from the 8-bit pixels: a large source costs its 3 bytes a pixel,
    // not four floats' worth more.
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!png_read_rgb8(source->png_path.c_str(), &rgb, &width, &height, error)) return false;
    // A source already at the right size skips the resampling, whose averaged samples would blur
    // it even at a scale of 1, and is converted value by value instead.
    if (width != TEXTURE_SIDE || height != TEXTURE_SIDE) {
        image_resample_rgb8(rgb.data(), width, height, TEXTURE_SIDE, TEXTURE_SIDE, out);
        return true;
    }
    image_init(out, width, height);
    for (size_t i = 0; i < rgb.size(); i++) out->rgb[i] = rgb[i] / 255.0f;
    return true;
}
