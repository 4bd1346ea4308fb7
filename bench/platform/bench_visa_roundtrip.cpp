// Query round trips through our VISA layer to the loopback server, over HiSLIP on
// 127.0.0.1 and over a pseudo-terminal; and, as the reference of the HiSLIP figure, a
// plain TCP echo on 127.0.0.1 that moves frames of the same sizes (the request frame one
// way, the reply frame back) between two threads with blocking sockets.
#include "bench/support/Ratio.h"
#include "bench/support/VisaQueries.h"
#include "platform/visa/visa.h"
#include "tools/loopback/Server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <string>
#include <thread>

namespace {

const std::string kReply = "Vyr,Loopback,0,1.0";
const char kQuery[] = "*IDN?\n";
constexpr std::size_t kHeader = 16; // a HiSLIP frame header
// sizeof counts the terminating NUL, which is not sent, hence the minus one: 16 + 7 - 1 = 22
// bytes.
constexpr std::size_t kRequestFrame = kHeader + sizeof kQuery - 1;
// The extra byte is the line end that follows the reply text: 16 + 18 + 1 = 35 bytes. Being
// computed from kReply at start-up, this must stay below it in the file.
const std::size_t kReplyFrame = kHeader + kReply.size() + 1;

Vyr::Loopback::Reply Answer(const std::string& line)
{
    return Vyr::Loopback::Reply::Text(line == "*IDN?" ? kReply : "0");
}

// The server keeps a short log: its bookkeeping stands for an instrument's own work and
// is not what is measured.
Vyr::Loopback::ServerOptions ShortLog()
{
    Vyr::Loopback::ServerOptions options;
    options.logCapacity = 1000;
    return options;
}

void RoundTrips(benchmark::State& state, bool hislip)
{
    Vyr::Loopback::Server server(Answer, ShortLog());
    if (!(hislip ? server.StartHislip() : server.StartPty())) {
        // A run marked with an error is left out of the medians, so a pair whose runs all fail is
        // printed as not run.
        state.SkipWithError("cannot start the loopback server");
        return;
    }
    const std::string name = hislip ? server.HislipResourceName() : server.PtyResourceName();
    ViSession rm = 0, vi = 0;
    if (viOpenDefaultRM(&rm) < 0 || viOpen(rm, name.c_str(), VI_NULL, 2000, &vi) < 0) {
        state.SkipWithError("cannot open the session");
        return;
    }
    VyrBench::QueryLoop(state, vi, kQuery);
    state.SetItemsProcessed(state.iterations());
    // Closing the resource manager session also closes vi, which was opened through it.
    viClose(rm);
}

// TCP keeps no frame boundaries, so one recv may return only part of a frame; the loop adds up the
// parts until n bytes are in. False means an error or that the peer has closed, even in mid-frame.
bool ReadFully(int fd, char* buffer, std::size_t n)
{
    for (std::size_t got = 0; got < n;) {
        const ssize_t r = ::recv(fd, buffer + got, n - got, 0);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool WriteFully(int fd, const char* buffer, std::size_t n)
{
    for (std::size_t sent = 0; sent < n;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would end the process.
        const ssize_t r = ::send(fd, buffer + sent, n - sent, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

// Turns off Nagle's algorithm, so that a small frame leaves at once instead of waiting for earlier
// data to be acknowledged.
void NoDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void BM_TcpEchoSameFrames(benchmark::State& state)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port is left at 0, so bind picks a free one and getsockname writes it back into addr for
    // the connect below. Listening before the thread starts lets the client connect even if accept
    // has not been reached yet.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        state.SkipWithError("cannot listen on 127.0.0.1");
        return;
    }
    std::thread server([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        NoDelay(fd);
        char request[kRequestFrame];
        const std::string reply(kReplyFrame, 'r');
        // Ends when the client shuts its socket down and ReadFully returns false.
        while (ReadFully(fd, request, sizeof request) &&
               WriteFully(fd, reply.data(), reply.size())) {
        }
        ::close(fd);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("cannot connect");
    } else {
        NoDelay(fd);
        const std::string request(kRequestFrame, 'q');
        std::string reply(kReplyFrame, '\0');
        for (auto _ : state) {
            if (!WriteFully(fd, request.data(), request.size()) ||
                !ReadFully(fd, &reply[0], reply.size())) {
                state.SkipWithError("echo failed");
                break;
            }
            benchmark::DoNotOptimize(reply);
        }
        state.SetItemsProcessed(state.iterations());
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    ::shutdown(listener, SHUT_RDWR); // wakes an accept that never got its client
    // Joined only after both shutdowns, since the thread may be blocked in recv or in accept; the
    // listener is closed after that, when nothing uses it any more.
    server.join();
    ::close(listener);
}

void BM_HislipQuery(benchmark::State& state)
{
    RoundTrips(state, true);
}
void BM_SerialPtyQuery(benchmark::State& state)
{
    RoundTrips(state, false);
}

} // namespace

// Wall-clock time is used because a round trip is mostly spent waiting for another thread, which
// this thread's CPU time would miss.
BENCHMARK(BM_HislipQuery)->UseRealTime();
BENCHMARK(BM_TcpEchoSameFrames)->UseRealTime();
BENCHMARK(BM_SerialPtyQuery)->UseRealTime();

int main(int argc, char** argv)
{
    // With a goal of 0.8, an echo of 20 us allows a HiSLIP query of up to 25 us. The
    // pseudo-terminal query has no reference and appears only in the ordinary output.
    return VyrBench::RunWithRatios(argc, argv,
                                   {{"BM_HislipQuery", "BM_TcpEchoSameFrames",
                                     "bare HiSLIP query vs TCP echo", VyrBench::Speed, 0.8}});
}
