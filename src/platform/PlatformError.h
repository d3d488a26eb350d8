#pragma once
// A failure of the file system or of a lock in the platform layer.

#include <stdexcept>

namespace korvila {

class PlatformError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvila
