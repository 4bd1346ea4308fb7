// File descriptors of the platform layers, the VISA layer and the loopback peers: one
// owner for each, and the waker that ends a wait from another thread.
#pragma once

namespace Vyr::Platform {

/// Owns one file descriptor and closes it when it goes; -1 holds none.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    /// Closes the descriptor held (if any) and takes `fd`.
    void Reset(int fd = -1);
    /// Gives the descriptor up without closing it.
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

/// An eventfd that ends waits (the VISA layer's WaitWithWake) once Wake is called, from any
/// thread. Woken, it stays woken: it is for stopping, not for counting.
class Waker
{
public:
    /// Valid() is false when the system has no descriptor left.
    Waker();
    bool Valid() const { return fd_.Valid(); }
    void Wake() const;
    int Fd() const { return fd_.Get(); }

private:
    Descriptor fd_;
};

} // namespace Vyr::Platform
