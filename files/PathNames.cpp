/*
 * Works on the path's text alone, without asking the file system.
 */
#include "files/PathNames.h"

std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool AllDigits(std::string_view text)
{
    // Empty text also gives npos, hence the separate test.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}
