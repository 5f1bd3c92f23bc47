#pragma once

#include <cstdlib>
#include <string>

// A file of the source tree, for fixtures; TARVIK_SOURCE_DIR in the
// environment overrides where the tree is.
inline std::string sourcePath(const std::string& relative)
{
    const char* root = std::getenv("TARVIK_SOURCE_DIR");
    return std::string(root != nullptr ? root : TARVIK_SOURCE_DIR_DEFAULT) + "/" + relative;
}
