#include "module_paths.h"

namespace {
constexpr std::string_view kSourceExtension = ".mod";
constexpr std::string_view kListingExtension = ".lst";
} // namespace

std::string modulePathOf(std::string_view chosenFile)
{
    // Only the extension is taken off: cutting the first ".mod" anywhere
    // would turn "/work/x.mod/a.mod" into "/work/x/a.mod", a folder that
    // does not exist, and the listing beside the module would not be found.
    if (chosenFile.ends_with(kSourceExtension))
        chosenFile.remove_suffix(kSourceExtension.size());
    return std::string(chosenFile);
}

std::string listingPathOf(std::string_view modulePath)
{
    std::string path(modulePath);
    path += kListingExtension;
    return path;
}
