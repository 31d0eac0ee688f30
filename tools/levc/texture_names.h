// Reads the names in a texture file's directory so that faces can be checked against them.
#pragma once
#include <string>
#include <vector>

namespace levc {

bool read_texture_names(const std::string& path, std::vector<std::string>* names, std::string* error);
// Reads the directory names of a texture file; false with *error when it is missing or malformed.
bool parse_texture_names(const unsigned char* data, size_t size, std::vector<std::string>* names, std::string* error);
// Parses a texture file's directory from its first bytes (the records need not be present).
int find_texture(const std::vector<std::string>& names, const std::string& name);
// Index of name in names ignoring ASCII case, as the texture library looks names up; -1 when absent.

}  // namespace levc
