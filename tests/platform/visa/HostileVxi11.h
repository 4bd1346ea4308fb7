// A VXI-11 server on 127.0.0.1 that a test scripts: each call it receives is answered
// with the raw bytes the script returns for it (well-formed records, or not), or the
// connection is closed. Normal() gives the answers of a well-behaved device, which a
// script falls back on for the calls it does not mean to spoil.
#pragma once

#include "platform/visa/Rpc.h"
#include "platform/visa/Vxi11.h"

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace VisaTest {

class HostileVxi11
{
public:
    struct Call
    {
        std::uint32_t xid = 0;
        std::uint32_t procedure = 0;
        int index = 0; // calls of this procedure before this one
        std::vector<std::uint8_t> arguments;
    };
    struct Action
    {
        std::string bytes;
        bool close = false;
    };
    using Script = std::function<Action(const Call&)>;

    explicit HostileVxi11(Script script) : script_(std::move(script))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~HostileVxi11()
    {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    std::string Name() const { return "TCPIP0::127.0.0.1::inst0::INSTR"; }
    std::string ResourceLine() const { return Name() + " port=" + std::to_string(port_); }

    /// One record (one fragment) around a message.
    static std::string Record(const std::vector<std::uint8_t>& message)
    {
        const std::uint32_t header = 0x80000000u | static_cast<std::uint32_t>(message.size());
        std::string out;
        for (int i = 3; i >= 0; --i)
            out += static_cast<char>(header >> (8 * i));
        out.append(message.begin(), message.end());
        return out;
    }
    /// A successful reply with these results, as a record.
    static std::string Reply(std::uint32_t xid, const Vyr::Visa::Rpc::XdrWriter& results)
    {
        Vyr::Visa::Rpc::XdrWriter reply;
        Vyr::Visa::Rpc::BeginReply(reply, xid, Vyr::Visa::Rpc::AcceptStat::Success);
        reply.Append(results);
        return Record(reply.Bytes());
    }
    /// What a well-behaved device answers (reads: "ok\n" with END).
    static Action Normal(const Call& c)
    {
        using namespace Vyr::Visa::Vxi11;
        Vyr::Visa::Rpc::XdrWriter r;
        switch (c.procedure) {
        case CreateLink: {
            CreateLinkResp resp;
            resp.lid = 7;
            resp.maxRecvSize = 4096; // no abort channel: abortPort 0
            Encode(r, resp);
            break;
        }
        case DeviceWrite:
            r.I32(NoError);
            r.U32(3); // "Q?\n"
            break;
        case DeviceRead: {
            static const std::uint8_t ok[] = {'o', 'k', '\n'};
            ReadResp resp;
            resp.reason = ReasonEnd;
            resp.data = ok;
            resp.size = sizeof ok;
            Encode(r, resp);
            break;
        }
        case CreateIntrChan:
            r.I32(OperationNotSupported); // no service requests
            break;
        default:
            r.I32(NoError);
            break;
        }
        return {Reply(c.xid, r), false};
    }

private:
    void Serve()
    {
        std::map<std::uint32_t, int> seen;
        while (!stopping_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            Vyr::Visa::Rpc::RecordStream stream(Vyr::Platform::Descriptor(fd), 1u << 22);
            std::vector<std::uint8_t> record;
            bool open = true;
            while (
                open && !stopping_ &&
                stream.Receive(record, Vyr::Visa::Clock::now() + std::chrono::milliseconds(200)) !=
                    Vyr::Visa::Rpc::RecordStream::Result::Closed) {
                if (record.empty())
                    continue; // a time-out: look at stopping_ again
                Vyr::Visa::Rpc::XdrReader in(record);
                Vyr::Visa::Rpc::CallHeader h;
                bool versionOk = false;
                if (!Vyr::Visa::Rpc::ParseCall(in, h, versionOk))
                    break;
                std::vector<std::uint8_t> arguments(
                    record.begin() + static_cast<std::ptrdiff_t>(in.Position()), record.end());
                record.clear();
                const Action a =
                    script_({h.xid, h.procedure, seen[h.procedure]++, std::move(arguments)});
                for (std::size_t done = 0; done < a.bytes.size();) {
                    const ssize_t n =
                        ::send(fd, a.bytes.data() + done, a.bytes.size() - done, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    done += static_cast<std::size_t>(n);
                }
                open = !a.close;
            }
        }
    }

    Script script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace VisaTest
