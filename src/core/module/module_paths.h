#pragma once

#include <string>
#include <string_view>

// The names of a module's files, all derived from the source file the user
// chose.

// The module path: the chosen file's path without ".mod" where it ends the
// file name (case-sensitive). A ".mod" elsewhere in the path, such as in a
// folder named "x.mod", stays; a path that does not end in ".mod" stays whole.
std::string modulePathOf(std::string_view chosenFile);

// The listing beside the module: the module path followed by ".lst".
std::string listingPathOf(std::string_view modulePath);
