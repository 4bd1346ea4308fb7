// A VXI-11 client for tests of the servers, written call by call from the protocol: RPC
// call records on one TCP connection to 127.0.0.1, the arguments of each procedure
// spelled out word by word, one call at a time (or sent without waiting, for a call that
// is meant to wait on the server), and an orderly close or a reset to end it.
//
//     ToolsTest::Vxi11Client a(server.Vxi11Port());
//     std::int32_t lid = 0;
//     a.CreateLink("inst0", lid);                       // the device's error, 0
//     a.Call(Vxi11::DeviceLock, {Word(lid), 0, 0});     // device_lock: lid, flags, timeout
//     const std::uint32_t xid = a.Send(Vxi11::DeviceRead, {...}); // its reply later
#pragma once

#include "platform/visa/Rpc.h"
#include "platform/visa/Tcp.h"
#include "platform/visa/Vxi11.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace ToolsTest {

/// A signed argument as the unsigned word it travels as.
inline std::uint32_t Word(std::int32_t v)
{
    return static_cast<std::uint32_t>(v);
}

class Vxi11Client
{
public:
    static constexpr int kWaitMs = 10000;

    explicit Vxi11Client(std::uint16_t port)
    {
        std::string why;
        Vyr::Platform::Descriptor fd =
            Vyr::Visa::TcpConnect("127.0.0.1", port, Vyr::Visa::DeadlineIn(kWaitMs), why);
        if (fd.Valid())
            stream_ = std::make_unique<Vyr::Visa::Rpc::RecordStream>(std::move(fd), 1u << 21);
    }

    bool Connected() const { return stream_ != nullptr; }

    /// Sends one call of the core program; its transaction id.
    std::uint32_t Send(std::uint32_t procedure, const Vyr::Visa::Rpc::XdrWriter& arguments,
                       std::uint32_t program = Vyr::Visa::Vxi11::kCoreProgram)
    {
        const std::uint32_t xid = nextXid_++;
        Vyr::Visa::Rpc::XdrWriter call;
        Vyr::Visa::Rpc::BeginCall(call, xid, program, Vyr::Visa::Vxi11::kVersion, procedure);
        call.Append(arguments);
        if (stream_)
            stream_->Send(call.Bytes(), Vyr::Visa::DeadlineIn(kWaitMs));
        return xid;
    }
    std::uint32_t Send(std::uint32_t procedure, std::initializer_list<std::uint32_t> words)
    {
        return Send(procedure, Words(words));
    }

    /// Waits for the reply to `xid` (dropping others) and puts its results; false when
    /// none came, or it was no successful reply.
    bool Reply(std::uint32_t xid, std::vector<std::uint8_t>& results, int timeoutMs = kWaitMs)
    {
        const auto deadline = Vyr::Visa::DeadlineIn(static_cast<std::uint32_t>(timeoutMs));
        std::vector<std::uint8_t> record;
        while (stream_ &&
               stream_->Receive(record, deadline) == Vyr::Visa::Rpc::RecordStream::Result::Ok) {
            Vyr::Visa::Rpc::XdrReader in(record);
            std::uint32_t got = 0;
            const auto status = Vyr::Visa::Rpc::ParseReply(in, got);
            if (got != xid)
                continue;
            if (status != Vyr::Visa::Rpc::ReplyStatus::Success)
                return false;
            results.assign(record.begin() + static_cast<std::ptrdiff_t>(in.Position()),
                           record.end());
            return true;
        }
        return false;
    }

    /// A call and its reply: the reply's first word (the device's error), -1 for none.
    std::int32_t Call(std::uint32_t procedure, const Vyr::Visa::Rpc::XdrWriter& arguments,
                      std::vector<std::uint8_t>* results = nullptr, int timeoutMs = kWaitMs)
    {
        return ErrorOf(Send(procedure, arguments), results, timeoutMs);
    }
    std::int32_t Call(std::uint32_t procedure, std::initializer_list<std::uint32_t> words,
                      std::vector<std::uint8_t>* results = nullptr, int timeoutMs = kWaitMs)
    {
        return Call(procedure, Words(words), results, timeoutMs);
    }
    /// The error of the reply to a call sent before; -1 when none came.
    std::int32_t ErrorOf(std::uint32_t xid, std::vector<std::uint8_t>* results = nullptr,
                         int timeoutMs = kWaitMs)
    {
        std::vector<std::uint8_t> r;
        std::int32_t error = -1;
        if (!Reply(xid, r, timeoutMs) || !Vyr::Visa::Rpc::XdrReader(r).I32(error))
            return -1;
        if (results)
            *results = std::move(r);
        return error;
    }

    /// create_link: client id, lockDevice, lock_timeout, device. The error; the link id
    /// in `lid` and the abort channel's port in `abortPort`.
    std::int32_t CreateLink(const std::string& device, std::int32_t& lid, bool lockDevice = false,
                            std::uint32_t lockTimeout = 0, std::uint32_t* abortPort = nullptr)
    {
        Vyr::Visa::Rpc::XdrWriter args;
        args.I32(1234);
        args.Bool(lockDevice);
        args.U32(lockTimeout);
        args.String(device);
        std::vector<std::uint8_t> r;
        const std::int32_t error = Call(Vyr::Visa::Vxi11::CreateLink, args, &r);
        Vyr::Visa::Rpc::XdrReader in(r);
        std::int32_t ignored = 0;
        std::uint32_t port = 0;
        lid = 0;
        if (error >= 0 && !(in.I32(ignored) && in.I32(lid) && in.U32(port)))
            return -1;
        if (abortPort)
            *abortPort = port;
        return error;
    }

    /// device_write of `data` with END: lid, io_timeout, lock_timeout, flags, data.
    std::int32_t Write(std::int32_t lid, const std::string& data, std::uint32_t flags = 0,
                       std::uint32_t lockTimeout = 0)
    {
        Vyr::Visa::Rpc::XdrWriter args;
        args.I32(lid);
        args.U32(kWaitMs);
        args.U32(lockTimeout);
        args.U32(flags | Vyr::Visa::Vxi11::FlagEnd);
        args.String(data);
        return Call(Vyr::Visa::Vxi11::DeviceWrite, args);
    }

    /// device_read arguments: lid, request_size, io_timeout, lock_timeout, flags, term_char.
    static Vyr::Visa::Rpc::XdrWriter ReadArguments(std::int32_t lid, std::uint32_t ioTimeout,
                                                   std::uint32_t flags = 0,
                                                   std::uint32_t lockTimeout = 0)
    {
        return Words({Word(lid), 1u << 20, ioTimeout, lockTimeout, flags, 0});
    }
    /// device_read: the error, and the data in `data`.
    std::int32_t Read(std::int32_t lid, std::string& data, std::uint32_t ioTimeout,
                      std::uint32_t flags = 0, std::uint32_t lockTimeout = 0)
    {
        std::vector<std::uint8_t> r;
        const std::int32_t error = Call(Vyr::Visa::Vxi11::DeviceRead,
                                        ReadArguments(lid, ioTimeout, flags, lockTimeout), &r);
        Vyr::Visa::Rpc::XdrReader in(r);
        std::int32_t ignored = 0, reason = 0;
        data.clear();
        if (error >= 0 && !(in.I32(ignored) && in.I32(reason) && in.String(data, 1u << 20)))
            return -1;
        return error;
    }

    /// device_abort, on a connection to the abort channel.
    std::int32_t Abort(std::int32_t lid)
    {
        return ErrorOf(Send(Vyr::Visa::Vxi11::DeviceAbort, Words({Word(lid)}),
                            Vyr::Visa::Vxi11::kAsyncProgram));
    }

    /// Ends the connection with a FIN, or with a reset.
    void Close() { stream_.reset(); }
    void Reset()
    {
        if (!stream_)
            return;
        const linger abrupt{1, 0};
        ::setsockopt(stream_->Fd(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        stream_.reset();
    }

    static Vyr::Visa::Rpc::XdrWriter Words(std::initializer_list<std::uint32_t> words)
    {
        Vyr::Visa::Rpc::XdrWriter out;
        for (std::uint32_t w : words)
            out.U32(w);
        return out;
    }

private:
    std::unique_ptr<Vyr::Visa::Rpc::RecordStream> stream_;
    std::uint32_t nextXid_ = 1;
};

} // namespace ToolsTest
