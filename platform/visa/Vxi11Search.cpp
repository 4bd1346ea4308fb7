/*
 * Turns the resource file's search lines into settings and runs the search they ask for.
 * ApplySearchSetting checks each value before storing it, with the same address parser
 * BroadcastSearch uses later. The search sends one encoded portmapper call from a single UDP
 * socket to each target, then collects answers until the wait ends or the list is full. An
 * accepted answer goes two ways: into the returned list, and into a process-wide table of
 * portmapper ports guarded by a mutex. BroadcastPortmapperPort reads that table, so it knows a
 * host only after a search has heard from it.
 */
#include "platform/visa/Vxi11Search.h"

#include "platform/Descriptor.h"
#include "platform/os.h"
#include "platform/visa/Rpc.h"
#include "platform/visa/Vxi11.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vyr::Visa {

namespace {

const char kOn[] = "vxi11-broadcast";
const char kAddress[] = "vxi11-broadcast-address";
const char kWait[] = "vxi11-broadcast-wait";

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 127 can be.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The length limit keeps the std::stoul calls that follow from throwing: a string that passes is
// neither empty nor, at 5 digits, out of range. Signs and spaces fail as well, which stoul alone
// would accept.
bool Digits(const std::string& s, std::size_t maxLength)
{
    return !s.empty() && s.size() <= maxLength &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

/// "a.b.c.d[:port]" into an IPv4 socket address; no name lookups.
bool ParseAddress(const std::string& text, sockaddr_in& out)
{
    std::string host = text;
    unsigned long port = Rpc::kPortmapPort;
    const auto colon = text.find(':');
    if (colon != std::string::npos) {
        const std::string number = text.substr(colon + 1);
        if (!Digits(number, 5) || (port = std::stoul(number)) == 0 || port > 65535)
            return false;
        host = text.substr(0, colon);
    }
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton takes dotted numeric text only, so a host name or an empty host part makes the
    // whole address invalid.
    return ::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1;
}

// Guards gLearnt, which searches and opens on different threads may use at once.
std::mutex gLearntMutex;
std::map<std::string, std::uint16_t> gLearnt; // host: its portmapper's port

void Learn(const std::string& host, std::uint16_t port)
{
    std::lock_guard<std::mutex> lock(gLearntMutex);
    // The table holds at most 4 * 256 = 1024 hosts. A new host arriving at a full table empties it
    // first; a host already in it just has its port replaced.
    if (gLearnt.size() >= 4 * kMaxBroadcastAnswers && !gLearnt.count(host))
        gLearnt.clear(); // bounded; a later search learns again
    gLearnt[host] = port;
}

} // namespace

bool IsSearchSetting(const std::string& word)
{
    const std::string w = Lower(word);
    return w == kOn || w == kAddress || w == kWait;
}

bool ApplySearchSetting(const std::string& key, const std::vector<std::string>& values,
                        LanSearchSettings& settings)
{
    const std::string k = Lower(key);
    // Each setting takes exactly one value, so several addresses need several lines.
    if (values.size() != 1)
        return false;
    const std::string v = values.front();
    if (k == kOn) {
        if (Lower(v) != "on" && Lower(v) != "off")
            return false;
        settings.broadcast = Lower(v) == "on";
        return true;
    }
    if (k == kAddress) {
        sockaddr_in address{};
        // The address is parsed here only to check it; the text itself is stored and parsed again
        // by the search. A 17th address is refused, like a malformed one.
        if (!ParseAddress(v, address) || settings.addresses.size() >= kMaxBroadcastAddresses)
            return false;
        settings.addresses.push_back(v);
        return true;
    }
    if (k == kWait) {
        // Accepts 10 to 60000 ms; "5" and "90000" both leave the earlier wait in place.
        if (!Digits(v, 5) || std::stoul(v) < 10 || std::stoul(v) > 60000)
            return false;
        settings.waitMs = static_cast<std::uint32_t>(std::stoul(v));
        return true;
    }
    return false;
}

std::vector<ResourceEntry> BroadcastSearch(const LanSearchSettings& settings)
{
    std::vector<ResourceEntry> found;
    std::vector<sockaddr_in> targets;
    for (const std::string& a : settings.addresses) {
        sockaddr_in address{};
        if (ParseAddress(a, address))
            targets.push_back(address);
    }
    // Also reached when addresses were listed but none of them parsed.
    if (targets.empty()) {
        sockaddr_in everyone{};
        ParseAddress("255.255.255.255", everyone);
        targets.push_back(everyone);
    }
    const Platform::Descriptor socket(
        ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // Without a socket the search reports no hosts rather than an error.
    if (!socket.Valid())
        return found;
    const int fd = socket.Get();
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);

    // All targets get the same transaction id, so a single comparison below tells answers to this
    // search from stray or late datagrams.
    const std::uint32_t xid = Rpc::NewXidBase();
    Rpc::XdrWriter call;
    Rpc::BeginCall(call, xid, Rpc::kPortmapProgram, Rpc::kPortmapVersion, Rpc::kPortmapGetPort);
    Rpc::Encode(call, Rpc::Mapping{Vxi11::kCoreProgram, Vxi11::kVersion, Rpc::kProtocolTcp, 0});
    for (const sockaddr_in& t : targets) {
        // A failed send is only logged: one unreachable network must not stop the search on the
        // others.
        if (::sendto(fd, call.Bytes().data(), call.Size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&t), sizeof t) < 0)
            Platform::DebugOutput(
                "VISA broadcast search: cannot send: " + std::string(std::strerror(errno)) + "\n");
    }
    // The wait starts once all calls are sent, and it covers the whole collection, not each
    // answer.
    const Deadline deadline = DeadlineIn(settings.waitMs);
    while (found.size() < kMaxBroadcastAnswers) {
        pollfd p{fd, POLLIN, 0};
        if (PollUntil(&p, 1, deadline) <= 0)
            break;
        std::uint8_t datagram[1024];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // With MSG_TRUNC the return value is the datagram's real length even when it exceeds the
        // buffer, which is how the check below recognises an oversized answer.
        const ssize_t got = ::recvfrom(fd, datagram, sizeof datagram, MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0 || static_cast<std::size_t>(got) > sizeof datagram ||
            from.sin_family != AF_INET)
            continue; // an answer of that size is none of ours
        Rpc::XdrReader in(datagram, static_cast<std::size_t>(got));
        // A port of 0 is the portmapper's way of saying the program is not registered, so such a
        // host is not listed.
        std::uint32_t replyXid = 0, port = 0;
        if (Rpc::ParseReply(in, replyXid) != Rpc::ReplyStatus::Success || replyXid != xid ||
            !in.U32(port) || port == 0 || port > 65535)
            continue;
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        const std::string name = "TCPIP0::" + std::string(text) + "::inst0::INSTR";
        // Runs before the duplicate check, so when a host answers twice, say through two listed
        // broadcast addresses, it is listed once and the port of its latest answer is kept.
        Learn(text, ntohs(from.sin_port));
        if (std::none_of(found.begin(), found.end(),
                         [&](const ResourceEntry& e) { return e.name == name; })) {
            ResourceEntry e;
            e.name = name;
            found.push_back(e);
        }
    }
    return found;
}

// The table's keys are the dotted addresses of the answering hosts, so `host` must be in that
// form; a DNS name finds nothing.
std::uint16_t BroadcastPortmapperPort(const std::string& host)
{
    std::lock_guard<std::mutex> lock(gLearntMutex);
    const auto it = gLearnt.find(host);
    return it == gLearnt.end() ? 0 : it->second;
}

} // namespace Vyr::Visa
