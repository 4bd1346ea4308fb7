/*
 * Stores the message first and then logs that stored copy through the object's own trace, in each
 * constructor, the copy constructor included.
 */
#include "framework/core/Exception.h"

namespace Vyr {

Exception::Exception() : message("Unknown exception"), trace(true, 5)
{
    trace.Log(message);
}

Exception::Exception(const char* message) : message(message), trace(true, 5)
{
    trace.Log(this->message);
}

Exception::Exception(const std::string& message) : message(message), trace(true, 5)
{
    trace.Log(this->message);
}

Exception::Exception(const Exception& other)
    : std::exception(other), message(other.message), trace(true, 5)
{
    trace.Log(message);
}

Exception& Exception::operator=(const Exception& other)
{
    // Only the text changes; this object keeps its trace and logs nothing.
    message = other.message;
    return *this;
}

Exception::~Exception() = default;

} // namespace Vyr
