#pragma once
// The contact sheet: every texture of a texture file at level 0 through shade row 31, the
// same beside it through row 15, its smaller levels below, and its name.

#include <string>
#include <vector>

#include "mip_file.h"

bool write_contact_sheet(const std::vector<NamedTexture>& textures, const char* png_path,
                         std::string* error);   // draws the sheet and writes it as a PNG
