/*
 * Closes replaced descriptors and signals an eventfd.
 */
#include "platform/Descriptor.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Vyr::Platform {

void Descriptor::Reset(int fd)
{
    // Taking the number already held must not close it, or fd_ would name a closed descriptor.
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
}

Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Waker::Wake() const
{
    if (!fd_.Valid())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_.Get(), &one, sizeof one);
}

} // namespace Vyr::Platform
