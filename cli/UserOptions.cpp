#include "cli/UserOptions.h"

FilterOptions LoadUserOptions(const std::optional<std::string> &,
                              const std::function<void(const std::string &)> &)
{
    return {};
}
