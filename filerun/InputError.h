#pragma once

#include <stdexcept>

// An input that cannot be read; what() is the message for the user.
class InputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
