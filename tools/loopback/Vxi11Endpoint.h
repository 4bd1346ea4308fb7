// The VXI-11 side of the loopback server: the core and abort channels and a portmapper
// (TCP and UDP, for the broadcast search) on 127.0.0.1, each on a port the OS picks, for
// a list of device names ("inst0", a gateway's "gpib0,12"). One thread per TCP
// connection serves its calls in order, as a device's core channel does: a write that
// ends a command line is answered first, and then the line is handed to the server (so a
// reply delay holds the calls that follow, and a status read sees the line's status). A
// device_read waits for reply bytes up to its I/O time-out and then answers the time-out
// with what it has; device_abort on the abort channel ends it at once. Service requests
// go out on the interrupt channel a client creates (to a loopback address only).
#pragma once

#include "platform/visa/Rpc.h"
#include "tools/loopback/ReplyBytes.h"
#include "tools/loopback/ServerImpl.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vyr::Loopback {

class Vxi11Endpoint : public Endpoint
{
public:
    Vxi11Endpoint(Server::Impl& core, std::vector<std::string> devices)
        : core_(core), devices_(std::move(devices))
    {
    }
    ~Vxi11Endpoint() override { Stop(); }

    bool Start();
    std::uint16_t CorePort() const { return corePort_; }
    std::uint16_t PortmapperPort() const { return portmapperPort_; }
    const std::vector<std::string>& Devices() const { return devices_; }

    void Stop() override;
    bool SendReply(int connection, std::uint32_t messageId, const std::string& bytes,
                   bool end) override;
    void SendServiceRequest(std::uint8_t status) override;

    /// Links served at once, and reply bytes kept unread per link. (Connections and the
    /// length of a command are bounded by the server's options.)
    static constexpr std::size_t kMaxLinks = 64;
    static constexpr std::size_t kMaxUnread = 64u << 20;

private:
    enum class Kind
    {
        Core,
        Abort,
        Portmap
    };
    struct Connection;
    struct Link
    {
        std::int32_t id = 0;
        std::string device;
        std::shared_ptr<Connection> connection;

        std::mutex mutex; // below
        std::condition_variable changed;
        ReplyBytes unread{kMaxUnread};
        std::string command; // written without END so far
        bool commandTooLong = false;
        bool abortRequested = false;
        bool gone = false;
        bool srqEnabled = false;
        std::vector<std::uint8_t> handle;
    };
    struct Connection
    {
        explicit Connection(int fd) : stream(fd, kMaxRecord) {}
        Visa::Rpc::RecordStream stream;
        std::mutex mutex; // interrupt
        std::shared_ptr<Visa::Rpc::RecordStream> interrupt;
    };

    static constexpr std::size_t kMaxRecord = (1u << 20) + 4096;

    bool Listen(int& fd, std::uint16_t& port, int type, std::uint16_t wanted);
    void AcceptLoop();
    void Serve(Kind kind, std::shared_ptr<Connection> connection);
    /// What a procedure made of its call.
    enum class Outcome
    {
        Results,   // the results are in `out`
        Garbage,   // the arguments did not decode
        Unknown,   // no such procedure
        Unanswered // no reply at all (the server stops)
    };
    /// One call: its reply in `reply`, or false for no reply; `then` is what the call
    /// does once its reply has gone.
    bool Dispatch(Kind kind, const std::shared_ptr<Connection>& connection,
                  const std::vector<std::uint8_t>& call, Visa::Rpc::XdrWriter& reply,
                  std::vector<std::int32_t>& links, std::function<void()>& then);
    Outcome Core(std::uint32_t procedure, Visa::Rpc::XdrReader& in,
                 const std::shared_ptr<Connection>& connection, Visa::Rpc::XdrWriter& out,
                 std::vector<std::int32_t>& links, std::function<void()>& then);
    Outcome Portmap(std::uint32_t procedure, Visa::Rpc::XdrReader& in, Visa::Rpc::XdrWriter& out);
    Outcome Abort(std::uint32_t procedure, Visa::Rpc::XdrReader& in, Visa::Rpc::XdrWriter& out);
    void AnswerDatagram();
    std::shared_ptr<Link> Find(std::int32_t id);
    void EndLink(std::int32_t id);

    Server::Impl& core_;
    const std::vector<std::string> devices_;
    int coreFd_ = -1;
    int abortFd_ = -1;
    int portmapFd_ = -1;
    int udpFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t corePort_ = 0;
    std::uint16_t abortPort_ = 0;
    std::uint16_t portmapperPort_ = 0;
    std::thread acceptThread_;

    std::mutex mutex_; // below
    bool stopping_ = false;
    std::int32_t nextLink_ = 1;
    std::map<std::int32_t, std::shared_ptr<Link>> links_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<Worker> workers_; // finished ones are joined as new connections arrive
};

} // namespace Vyr::Loopback
