// The serial side of the loopback server: a pseudo-terminal in raw mode whose device path
// clients open as a serial port. The server keeps the client side open as well, so the
// terminal survives clients coming and going and keeps their settings readable.
#pragma once

#include "tools/loopback/ServerImpl.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace Vyr::Loopback {

class PtyEndpoint : public Endpoint
{
public:
    explicit PtyEndpoint(Server::Impl& core) : core_(core) {}
    ~PtyEndpoint() override { Stop(); }

    bool Start();
    std::string Path() const { return path_; }
    LineSettings Settings() const;

    void Stop() override;
    bool SendReply(int connection, std::uint32_t messageId, const std::string& bytes,
                   bool end) override;

private:
    void ReadLoop();

    Server::Impl& core_;
    Platform::Descriptor master_;
    Platform::Descriptor slave_;
    Platform::Waker waker_;
    std::string path_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::mutex writeMutex_;
};

} // namespace Vyr::Loopback
