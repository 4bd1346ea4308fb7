// sim7265: serves one simulated 726x lock-in amplifier over HiSLIP on 127.0.0.1, on a
// pseudo-terminal (as a serial amplifier) and over VXI-11 as a GPIB amplifier behind a
// LAN-to-GPIB gateway, prints the resource names to open, and runs until interrupted (or
// for --seconds).
#include "tools/sim7265/SimServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Writes to stderr even for --help, which leaves stdout to the resource names and the verbose log.
void Usage()
{
    std::fprintf(stderr,
                 "usage: sim7265 [--hislip] [--pty] [--vxi11] [--gpib ADDR] [--scale X]\n"
                 "               [--busy S] [--seconds N] [--loopback GAIN]\n"
                 "               [--external HZ VOLTS] [--noise V_PER_RTHZ]\n"
                 "  --hislip, --pty      transports to serve (default: these two)\n"
                 "  --vxi11              VXI-11, as a gateway's GPIB device; prints the\n"
                 "                       resource-file line that reaches it\n"
                 "  --gpib ADDR          the GPIB address behind the gateway (default 12)\n"
                 "  --scale X            simulated seconds per real second (default 1)\n"
                 "  --busy S             busy time of every slow command in seconds\n"
                 "  --seconds N          stop after N seconds (default: until interrupted)\n"
                 "  --loopback GAIN      input = oscillator x GAIN (default 0.001)\n"
                 "  --external HZ VOLTS  input = a tone with that reference frequency\n"
                 "  --noise D            input noise density\n"
                 "  --verbose            print every received line, reply and bus event\n");
}

// Succeeds only when strtod consumes the whole text: "12" passes, while "12x" stops at the x and
// "" leaves end at text, so both fail. out is overwritten even on failure.
bool ToDouble(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

} // namespace

int main(int argc, char** argv)
{
    bool hislip = false, pty = false, vxi11 = false, verbose = false;
    // Held as a double so that the shared number parser can fill it; converted to int once the
    // address has been checked.
    double gpib = 12;
    // A negative busy means the option was not given, and seconds at zero or below means no time
    // limit.
    double scale = 1.0, busy = -1.0, seconds = 0.0, noise = 1e-8;
    Vyr::Sim7265::Signal signal = Vyr::Sim7265::Signal::Loopback(1e-3, 30.0);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the value after the current option by advancing the loop's own i, so the loop does
        // not then read that value as an option. A missing or malformed number ends the process
        // with status 2.
        auto number = [&](double& out) {
            if (i + 1 >= argc || !ToDouble(argv[++i], out)) {
                std::fprintf(stderr, "sim7265: %s needs a number\n", a.c_str());
                std::exit(2);
            }
        };
        if (a == "--hislip") {
            hislip = true;
        } else if (a == "--pty") {
            pty = true;
        } else if (a == "--vxi11") {
            vxi11 = true;
        } else if (a == "--gpib") {
            number(gpib);
            // The range tests come first, so a value such as 1e20 is rejected before the cast to
            // int. The last test rejects fractions: 12.5 casts to 12, which differs.
            if (gpib < 0 || gpib > 30 || gpib != static_cast<int>(gpib)) {
                std::fprintf(stderr, "sim7265: --gpib needs an address from 0 to 30\n");
                return 2;
            }
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--scale") {
            number(scale);
        } else if (a == "--busy") {
            number(busy);
        } else if (a == "--seconds") {
            number(seconds);
        } else if (a == "--noise") {
            number(noise);
        } else if (a == "--loopback") {
            double gain = 0;
            number(gain);
            signal = Vyr::Sim7265::Signal::Loopback(gain, 30.0);
        } else if (a == "--external") {
            double hz = 0, volts = 0;
            // Two values are consumed in command-line order, frequency then volts, but External
            // takes volts first. This replaces the whole signal, so the last of --loopback and
            // --external wins.
            number(hz);
            number(volts);
            signal = Vyr::Sim7265::Signal::External(volts, hz, 30.0);
        } else {
            Usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    // The default pair applies only when no transport was named; --vxi11 alone serves just VXI-11.
    if (!hislip && !pty && !vxi11)
        hislip = pty = true;
    // Set after parsing because --loopback and --external build a new signal; this way --noise
    // counts wherever it stands on the command line.
    signal.noiseDensity = noise;
    signal.adc = {1.0, 0.5, 100.0};

    // Interrupts are taken by sigtimedwait below, on this thread only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must precede the server: new threads inherit this mask, and a thread with SIGINT unblocked
    // could take it and end the process before Stop() runs.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Vyr::Sim7265::Simulator::Options options;
    options.timeScale = scale;
    Vyr::Sim7265::SimServer server(options);
    // The instrument is configured before any transport starts, so no client can connect to it
    // half set up.
    server.Instrument().SetSignal(signal);
    if (busy >= 0)
        server.Instrument().SetBusyTime("", busy);

    if (hislip) {
        if (!server.StartHislip()) {
            std::fprintf(stderr, "sim7265: cannot listen on 127.0.0.1\n");
            return 1;
        }
        std::printf("HiSLIP: %s\n", server.HislipResourceName().c_str());
    }
    if (vxi11) {
        if (!server.StartVxi11(static_cast<int>(gpib))) {
            std::fprintf(stderr, "sim7265: cannot listen on 127.0.0.1\n");
            return 1;
        }
        std::printf("VXI-11: %s\n", server.Vxi11ResourceLine().c_str());
    }
    if (pty) {
        if (!server.StartPty()) {
            std::fprintf(stderr, "sim7265: cannot open a pseudo-terminal\n");
            return 1;
        }
        std::printf("Serial: %s\n", server.PtyResourceName().c_str());
    }
    // Piped stdout is normally block-buffered, so without this flush a reading script would not
    // see the names while the server runs.
    std::fflush(stdout);

    timespec step{0, 200 * 1000 * 1000};
    double waited = 0.0;
    std::size_t printed = 0;
    // The limit is checked between 0.2 s steps and so rounds up: --seconds 0.5 runs three steps,
    // about 0.6 s.
    while (seconds <= 0.0 || waited < seconds) {
        // Doubles as the loop's sleep. It returns the signal number on SIGINT or SIGTERM and -1 on
        // timeout, which counts as one elapsed step.
        if (sigtimedwait(&stopSignals, nullptr, &step) > 0)
            break;
        waited += 0.2;
        if (verbose) {
            // printed persists across passes, so only new entries appear: after 3 lines, a log of
            // 5 prints indexes 3 and 4. This relies on earlier entries keeping their positions.
            const std::vector<std::string> log = server.Transport().LogText();
            for (; printed < log.size(); ++printed)
                std::printf("%s\n", log[printed].c_str());
            std::fflush(stdout);
        }
    }
    server.Stop();
    return 0;
}
