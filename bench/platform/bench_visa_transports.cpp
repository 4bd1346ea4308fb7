// Query round trips through our VISA layer to the loopback server on every transport
// (HiSLIP, VXI-11 on an instrument and on a gateway device, raw socket, USB-TMC on the fake
// device), beside a bare TCP round trip on loopback measured in the same run. Each
// transport's "x_bare" counter is its round trip over the bare one (the goal: within 1.5).
// A VXI-11 query is two calls, each waiting for its reply (device_write, then
// device_read), so it also shows "x_bare_per_call": the query over that many bare round
// trips. The fake USB-TMC device is a pseudo-terminal: its figure is the terminal's
// latency, not a USB device's.
#include "bench/support/VisaQueries.h"
#include "platform/visa/UsbTmc.h"
#include "platform/visa/UsbTmcSearch.h"
#include "platform/visa/visa.h"
#include "tools/loopback/Server.h"

#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

/// A TCP peer on loopback that answers every line with "0\n", and a client of it.
class BareTcp
{
public:
    BareTcp()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        server_ = std::thread([this] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char buffer[256];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0)
                ::send(fd, "0\n", 2, MSG_NOSIGNAL);
            ::close(fd);
        });
        client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(client_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        int one = 1;
        ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~BareTcp()
    {
        ::shutdown(client_, SHUT_RDWR);
        ::close(client_);
        server_.join();
        ::close(listener_);
    }
    bool RoundTrip()
    {
        static const char query[] = "*IDN?\n";
        char reply[16];
        return ::send(client_, query, sizeof query - 1, MSG_NOSIGNAL) > 0 &&
               ::recv(client_, reply, sizeof reply, 0) > 0;
    }

private:
    int listener_ = -1;
    int client_ = -1;
    std::thread server_;
};

/// Nanoseconds of one bare round trip, measured now.
double BareRoundTripNs()
{
    BareTcp tcp;
    for (int i = 0; i < 200; ++i)
        tcp.RoundTrip();
    const int n = 4000;
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        tcp.RoundTrip();
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}

void BM_BareTcpRoundTrip(benchmark::State& state)
{
    BareTcp tcp;
    for (auto _ : state) {
        if (!tcp.RoundTrip()) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

Vyr::Loopback::Reply Answer(const std::string&)
{
    return Vyr::Loopback::Reply::Text("0");
}

enum class Transport
{
    Hislip,
    Vxi11,
    Vxi11Gateway,
    Socket,
    UsbTmc
};

void Queries(benchmark::State& state, Transport transport)
{
    Vyr::Loopback::Server server(Answer);
    std::string name, line;
    bool started = false;
    switch (transport) {
    case Transport::Hislip:
        started = server.StartHislip();
        name = server.HislipResourceName();
        break;
    case Transport::Vxi11:
    case Transport::Vxi11Gateway: {
        const std::string device = transport == Transport::Vxi11 ? "inst0" : "gpib0,12";
        started = server.StartVxi11({device});
        name = server.Vxi11ResourceName();
        line = server.Vxi11ResourceLine();
        break;
    }
    case Transport::Socket:
        started = server.StartSocket();
        name = server.SocketResourceName();
        break;
    case Transport::UsbTmc:
        started = server.StartUsbTmc();
        Vyr::Visa::SetUsbTmcRoots(server.UsbTmcDeviceRoot(), server.UsbTmcSysfsRoot());
        name = server.UsbTmcResourceName();
        break;
    }
    if (!started) {
        state.SkipWithError("cannot start the loopback server");
        return;
    }
    const std::string file = "/tmp/vyr-bench-" + std::to_string(::getpid()) + ".rsrc";
    std::ofstream(file) << line << "\n";
    ::setenv("VYR_VISA_RESOURCES", file.c_str(), 1);
    ViSession rm = 0, vi = 0;
    if (viOpenDefaultRM(&rm) < 0 || viOpen(rm, name.c_str(), VI_NULL, 2000, &vi) < 0) {
        state.SkipWithError("cannot open the session");
        ::unlink(file.c_str());
        return;
    }
    viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE); // a socket's reads end there
    const double bare = BareRoundTripNs();
    const auto t0 = Clock::now();
    VyrBench::QueryLoop(state, vi, "*IDN?\n");
    const double each =
        std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["bare_ns"] = bare;
    state.counters["x_bare"] = each / bare;
    const bool twoCalls = transport == Transport::Vxi11 || transport == Transport::Vxi11Gateway;
    state.counters["x_bare_per_call"] = each / bare / (twoCalls ? 2 : 1);
    state.SetItemsProcessed(state.iterations());
    viClose(rm);
    Vyr::Visa::SetUsbTmcRoots("", "");
    ::unsetenv("VYR_VISA_RESOURCES");
    ::unlink(file.c_str());
}

void BM_HislipQuery(benchmark::State& state)
{
    Queries(state, Transport::Hislip);
}
void BM_Vxi11Query(benchmark::State& state)
{
    Queries(state, Transport::Vxi11);
}
void BM_Vxi11GatewayQuery(benchmark::State& state)
{
    Queries(state, Transport::Vxi11Gateway);
}
void BM_SocketQuery(benchmark::State& state)
{
    Queries(state, Transport::Socket);
}
void BM_UsbTmcFakeQuery(benchmark::State& state)
{
    Queries(state, Transport::UsbTmc);
}

} // namespace

BENCHMARK(BM_BareTcpRoundTrip)->UseRealTime();
BENCHMARK(BM_HislipQuery)->UseRealTime();
BENCHMARK(BM_Vxi11Query)->UseRealTime();
BENCHMARK(BM_Vxi11GatewayQuery)->UseRealTime();
BENCHMARK(BM_SocketQuery)->UseRealTime();
BENCHMARK(BM_UsbTmcFakeQuery)->UseRealTime();
BENCHMARK_MAIN();
