// A scripted instrument for tests and simulators. One Server is one instrument: it listens
// for HiSLIP, VXI-11 and raw-socket clients on 127.0.0.1 (on ports the OS picks, so many
// servers run at once), serves a pseudo-terminal and a fake USB-TMC device, hands every
// received command line to a handler that may reply, keeps a status byte, raises service
// requests, answers device clear, trigger and remote/local, and logs everything in
// arrival order.
//
// Serving a handler:
//
//     Vyr::Loopback::Server server([](const std::string& line) {
//         if (line == "*IDN?")
//             return Vyr::Loopback::Reply::Text("Maker,Model,0,1.0"); // + "\n", with END
//         return Vyr::Loopback::Reply::None();
//     });
//     server.StartHislip();   // then viOpen(rm, server.HislipResourceName().c_str(), ...)
//     server.StartPty();      // then viOpen(rm, server.PtyResourceName().c_str(), ...)
//     server.StartVxi11({"inst0", "gpib0,12"}); // a resource-file line for each:
//                                               // server.Vxi11ResourceLine("gpib0,12")
//     server.StartSocket();   // then viOpen(rm, server.SocketResourceName().c_str(), ...)
//     server.StartUsbTmc();   // then Vyr::Visa::SetUsbTmcRoots(server.UsbTmcDeviceRoot(),
//                             //     server.UsbTmcSysfsRoot()) and open UsbTmcResourceName()
//
// A command line is one HiSLIP message up to its END (Data... DataEnd), the data of
// VXI-11 device_writes up to END, a USB-TMC message up to EOM, or one line of the pty or
// a socket up to "\n"; one trailing "\n" and then one "\r" are removed. VXI-11
// device_remote and device_local are logged as "remote 3" and "remote 6". Empty lines reach
// the handler too (a serial client whose end-of-output rule appends the termination
// character after a command's own line feed sends one after every command). The handler
// runs on a thread of the server, one call at a time for the whole server (it needs no
// lock of its own against other calls of itself), and may call any method of the server
// except Stop.
//
// A HiSLIP status query names the last message its client sent on the synchronous
// channel; it is answered once the handler is done with every line up to that message
// (so a status byte the handler sets for a line is what the query reads), or after
// ServerOptions::statusQueryWaitMs. A reply that is delayed or withheld does not hold the
// answer back, but a line queued behind a delayed reply is handled only after it.
//
// Reading the log: Log() gives every LogEntry in order; LogText() gives them as texts
// without connect/disconnect entries, e.g. {"line *IDN?", "reply Maker,Model,0,1.0\n",
// "stb 80", "clear", "trigger", "remote 5", "srq 80"} (control bytes escaped as \n, \r,
// \xHH). Replies are logged just before they are sent, so once a client has read a reply
// its entry is in the log; a trigger has no answer, so wait for it with WaitForText.
//
// Faults: SetReplyDelay (every reply later), Reply::After (one reply later), DropReplies
// (the next n replies are never sent), WithholdReplies (replies are kept until
// ReleaseWithheld), and Reply::Raw(bytes, false) (bytes without END, so the client waits
// for more and times out with partial data). A device clear cancels delayed and withheld
// replies.
//
// A reply can also come later, from any thread: the handler notes CurrentOrigin() and
// SendTo(origin, reply) answers that line then (a HiSLIP reply carries the message id of
// the line it answers; a device clear in between cancels it).
//
// Bounds: the log is a ring (ServerOptions::logCapacity entries and logBytes of text; an
// entry's position, LogEntry::sequence, keeps counting, so LogSince tells a reader what
// was lost), a HiSLIP command is at most maxCommandBytes, at most maxConnections TCP
// connections are served at once (a client has two), and a live session id is never
// given to a second client. VXI-11 keeps unread replies within a bound per link and one
// for all links, closes connections that hold nothing once they idle (vxi11IdleMs), and
// ends the calls of a connection, and frees its links, when its client closes or resets
// it. Refused connections, idle ones closed and failed accepts are logged as
// Kind::Refused; after a failed accept the listener waits before it tries again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vyr::Loopback {

enum class Channel
{
    Hislip,
    Pty,
    Vxi11,
    Socket,
    UsbTmc
};

/// What a handler answers to one command line.
struct Reply
{
    /// No answer.
    static Reply None() { return Reply{}; }
    /// The text followed by the server's reply terminator ("\n" by default), with END.
    static Reply Text(const std::string& text);
    /// The bytes exactly as given; with `end` false they go without END (HiSLIP Data, not
    /// DataEnd), so the client keeps waiting for the rest.
    static Reply Raw(const std::string& bytes, bool end = true);
    /// The same reply sent `ms` milliseconds later.
    Reply After(int ms) const;

    bool send = false;
    std::string bytes;
    bool end = true;
    bool addTerminator = false;
    int delayMs = 0;
};

/// One entry of the server log.
struct LogEntry
{
    enum class Kind
    {
        Connect,        // a client connected (HiSLIP) or the pty was opened
        Disconnect,     // a client went away
        Line,           // a command line was received (text)
        Reply,          // a reply was sent (text: its bytes)
        Dropped,        // a reply was dropped or cancelled (text: its bytes)
        Withheld,       // a reply was withheld (text: its bytes)
        DeviceClear,    // device clear
        Trigger,        // trigger message
        RemoteLocal,    // remote/local control (value: the VI_GPIB_REN_ mode, 0-6)
        StatusQuery,    // the status byte was read (value: what was answered)
        ServiceRequest, // a service request was raised (value: the status byte sent)
        Refused,        // a connection refused or closed idle, an accept failed (text: why)
    };
    Kind kind = Kind::Line;
    Channel channel = Channel::Hislip;
    std::string text;
    int value = 0;
    /// Set by the log: the entry's position (0 for the first entry, never reused) and when
    /// it was made.
    std::uint64_t sequence = 0;
    std::chrono::steady_clock::time_point time{};

    /// "line <text>", "reply <bytes>", "dropped <bytes>", "withheld <bytes>", "clear",
    /// "trigger", "remote <mode>", "stb <value>", "srq <value>", "connect", "disconnect",
    /// "refused <text>".
    std::string ToString() const;
};

/// Where a command line came from; SendTo answers it later.
struct Origin
{
    Channel channel = Channel::Hislip;
    int connection = 0;           // the transport's connection, never reused by a server
    std::uint32_t messageId = 0;  // HiSLIP: the id of the line's last message
    std::uint64_t generation = 0; // device clears before the line
    bool valid = false;
};

/// The serial line settings a client has applied to the pseudo-terminal, in VISA terms.
struct LineSettings
{
    std::uint32_t baud = 0;
    int dataBits = 0;
    int parity = 0;   // VI_ASRL_PAR_
    int stopBits = 0; // 10 or 20
    int flow = 0;     // VI_ASRL_FLOW_ bits
};

struct ServerOptions
{
    /// Appended by Reply::Text.
    std::string replyTerminator = "\n";
    /// The HiSLIP mode the server prefers and reports (false: synchronized).
    bool overlapped = false;
    /// HiSLIP: the largest message the server accepts.
    std::uint64_t maxMessageSize = 1u << 20;
    /// HiSLIP: replies are split into Data messages of at most this many bytes (0: as
    /// large as the client accepts).
    std::size_t fragmentSize = 0;
    /// HiSLIP: how long a status query waits for the handler to finish the command lines
    /// sent before it; past this it is answered with the status byte as it is then.
    int statusQueryWaitMs = 1000;
    /// HiSLIP, VXI-11 and USB-TMC: the largest command (all messages up to END); a longer
    /// one is refused (HiSLIP: a message-too-large error, VXI-11: out of resources) and not
    /// handed to the handler.
    std::size_t maxCommandBytes = 4u << 20;
    /// HiSLIP, VXI-11 and sockets: TCP connections served at once per transport; more are
    /// refused (HiSLIP: with a fatal error).
    std::size_t maxConnections = 64;
    /// HiSLIP: session ids run from 1 to this and wrap, skipping live ones (tests lower it
    /// to reach the wrap).
    std::uint16_t lastSessionId = 0xFFFF;
    /// The log keeps at most this many entries and this much text, dropping the oldest; an
    /// entry's text past logBytes is cut.
    std::size_t logCapacity = 100000;
    std::size_t logBytes = 64u << 20;
    /// VXI-11: the largest device_write the server takes (create_link's maxRecvSize).
    std::uint32_t vxi11MaxRecvSize = 1u << 20;
    /// VXI-11: reply bytes kept unread for one link and for all links together; a reply
    /// past either bound is dropped.
    std::size_t vxi11UnreadBytes = 64u << 20;
    std::size_t vxi11UnreadTotal = 256u << 20;
    /// VXI-11: a connection that holds nothing is closed after this long without a call:
    /// a core channel without a link or an interrupt channel, an abort channel while no
    /// link is open, a portmapper connection.
    int vxi11IdleMs = 10000;
};

using Handler = std::function<Reply(const std::string& line)>;

class Server
{
public:
    explicit Server(Handler handler = {}, ServerOptions options = {});
    /// Stops both transports; no handler or hook runs after it.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void SetHandler(Handler handler);
    /// Hooks for out-of-band events; they run on a server thread, serialised with the
    /// handler.
    void OnDeviceClear(std::function<void()> hook);
    void OnTrigger(std::function<void()> hook);
    void OnRemoteLocal(std::function<void(int mode)> hook);

    /// Listens on 127.0.0.1; false when no socket could be opened.
    bool StartHislip();
    std::uint16_t HislipPort() const;
    /// "TCPIP0::127.0.0.1::hislip0,<port>::INSTR"
    std::string HislipResourceName() const;

    /// Opens a pseudo-terminal in raw mode; false when none could be opened.
    bool StartPty();
    /// The device path clients open, e.g. "/dev/pts/7".
    std::string PtyPath() const;
    /// "ASRL<path>::INSTR", e.g. "ASRL/dev/pts/7::INSTR"
    std::string PtyResourceName() const;
    /// What the client side has set on the terminal.
    LineSettings PtyLineSettings() const;

    /// Serves VXI-11 on 127.0.0.1 for these device names: the core and abort channels and
    /// a portmapper (TCP and UDP), each on a port the OS picks. False when no socket could
    /// be opened.
    bool StartVxi11(const std::vector<std::string>& devices = {"inst0"});
    std::uint16_t Vxi11Port() const;
    std::uint16_t Vxi11PortmapperPort() const;
    /// "TCPIP0::127.0.0.1::<device>::INSTR", for the first device by default.
    std::string Vxi11ResourceName(const std::string& device = "") const;
    /// The resource-file line that reaches it without a portmapper on port 111: the name
    /// and "port=<core port>".
    std::string Vxi11ResourceLine(const std::string& device = "") const;

    /// Serves raw sockets on 127.0.0.1.
    bool StartSocket();
    std::uint16_t SocketPort() const;
    /// "TCPIP0::127.0.0.1::<port>::SOCKET"
    std::string SocketResourceName() const;

    /// Makes a fake USB-TMC device (UsbTmcEndpoint.h) in a new folder under /tmp.
    bool StartUsbTmc();
    std::string UsbTmcDeviceRoot() const;
    std::string UsbTmcSysfsRoot() const;
    /// "USB0::0x5659::0x0001::LOOP0001::INSTR"
    std::string UsbTmcResourceName() const;

    /// Stops serving on every transport and disconnects every client.
    void Stop();

    /// The status byte answered to HiSLIP status queries (see above for when).
    void SetStatusByte(std::uint8_t value);
    std::uint8_t StatusByte() const;
    /// Sets the status byte to `value` with the RQS bit (0x40) and sends a service request
    /// to every HiSLIP client and every VXI-11 link that enabled them. Reading the status byte
    /// clears RQS again.
    void RequestService(std::uint8_t value);
    /// The last remote/local mode a client asked for (-1 before any).
    int RemoteLocalMode() const;
    /// With a source, a status-byte read answers what it returns (the kept byte and its RQS
    /// clearing are not used). It runs on a transport thread, not serialised with the
    /// handler, so it takes its own lock; it must not call the server.
    void SetStatusSource(std::function<std::uint8_t()> source);

    /// Sends a reply now, unasked, to the client that sent the last command line.
    void Send(const Reply& reply);
    /// Inside the handler: where the line it is working on came from; invalid elsewhere.
    Origin CurrentOrigin() const;
    /// Sends a reply to the client a line came from, as its answer; dropped when a device
    /// clear came after the line or the server stops. Any thread; inside the handler only a
    /// reply without delay (a delayed one would mark the line in hand handled as it waits).
    void SendTo(const Origin& origin, const Reply& reply);

    /// Every reply waits this long before it is sent.
    void SetReplyDelay(int ms);
    /// The next `count` replies are dropped.
    void DropReplies(int count);
    /// While on, replies are kept instead of sent (one waiting out its delay too).
    void WithholdReplies(bool on);
    /// Sends the kept replies in order; returns how many.
    std::size_t ReleaseWithheld();
    /// While on, status-byte reads (HiSLIP, VXI-11) wait unanswered: they are answered once
    /// it is off, or when the server stops.
    void WithholdStatus(bool on);
    /// HiSLIP: shuts the synchronous connection of every client, as a server going away
    /// does first; their asynchronous connections are served (status queries answered)
    /// until Stop.
    void ShutHislipSynchronousChannels();

    std::vector<LogEntry> Log() const;
    /// The log as texts, without connect, disconnect and refused entries.
    std::vector<std::string> LogText() const;
    /// The sequence the next entry will get.
    std::uint64_t LogPosition() const;
    /// The kept entries from `position` on; `lost` tells whether the ring has dropped any
    /// of them (entries removed by ClearLog do not count).
    std::vector<LogEntry> LogSince(std::uint64_t position, bool* lost = nullptr) const;
    void ClearLog();
    /// Waits until LogText() holds `text`; false after `timeoutMs`.
    bool WaitForText(const std::string& text, int timeoutMs) const;
    /// Waits until LogText() has at least `count` entries; false after `timeoutMs`.
    bool WaitForCount(std::size_t count, int timeoutMs) const;
    /// Waits until a client has gone at or after `position` (a disconnect entry: the
    /// lines it sent before going are in the log); false after `timeoutMs`.
    bool WaitForDisconnect(std::uint64_t position, int timeoutMs) const;
    /// Waits until a client's read waits on the server for reply bytes (a VXI-11
    /// device_read, a USB-TMC request); false after `timeoutMs`.
    bool WaitForPendingRead(int timeoutMs) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace Vyr::Loopback
