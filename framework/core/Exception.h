// The framework's one exception type: a message, traced the moment the exception is
// made (and again when it is copied). Thrown by value.
#pragma once

#include "framework/core/Trace.h"

#include <exception>
#include <string>

namespace Vyr {

class Exception : public virtual std::exception
{
public:
    /// Message "Unknown exception".
    Exception();
    /// message must not be null.
    explicit Exception(const char* message);
    explicit Exception(const std::string& message);
    Exception(const Exception& other);
    Exception& operator=(const Exception& other);
    ~Exception() override;

    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
    Trace trace;
};

} // namespace Vyr
