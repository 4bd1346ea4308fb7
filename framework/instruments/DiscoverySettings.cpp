/*
 * Checks a VISA server host and turns the bus mask and host into a search expression or into
 * words. Expression and HostRefusal both go through IsValidHost first, so a malformed host never
 * enters a search string, while Searched prints the host unchecked. Both bus loops use a bit's
 * position as the index into busNames, so the order in which the constructor fills that list must
 * match the mask bits.
 */
#include "framework/instruments/DiscoverySettings.h"

#include "framework/core/Trace.h"
#include "platform/visa/visa.h"

#include <arpa/inet.h>
#include <cctype>

namespace Vyr {

namespace {

bool IsPort(const std::string& text)
{
    // Five digits at most keep std::stol within range; "00080" passes as 80, "000080" does not.
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    const long port = std::stol(text);
    return port >= 1 && port <= 65535;
}

bool IsIpv4(const std::string& text)
{
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool IsHostName(const std::string& text)
{
    if (text.empty() || text.size() > 253)
        return false;
    bool allNumeric = true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string label =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // A leading, trailing or doubled dot shows up here as an empty label, so "lab1." is
        // refused.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label) {
            const auto u = static_cast<unsigned char>(c);
            if (!std::isalnum(u) && c != '-')
                return false;
            if (!std::isdigit(u))
                allNumeric = false;
        }
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    // Digits and dots only is an IPv4 address or nothing ("999.1.1.1", "10.1").
    return !allNumeric || IsIpv4(text);
}

Trace& SettingsTrace()
{
    static Trace trace(true, 5);
    return trace;
}

} // namespace

DiscoverySettings::DiscoverySettings(int busMask, const std::string& host)
    : busMask(busMask), host(host)
{
    for (const char* name : {"USB", "TCPIP", "GPIB", "ASRL", "PXI", "VXI"})
        busNames.Append(name);
}

bool DiscoverySettings::IsValidHost(const std::string& host)
{
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        in6_addr a{};
        if (inet_pton(AF_INET6, host.substr(1, close - 1).c_str(), &a) != 1)
            return false;
        const std::string rest = host.substr(close + 1);
        // For "[::1]:5025" the rest is ":5025"; anything else after the bracket must be absent.
        return rest.empty() || (rest[0] == ':' && IsPort(rest.substr(1)));
    }
    const std::size_t colon = host.find(':');
    if (colon == std::string::npos)
        return IsHostName(host);
    // The split is at the first colon, so an unbracketed "::1" leaves an empty host name and
    // fails.
    return IsHostName(host.substr(0, colon)) && IsPort(host.substr(colon + 1));
}

std::string DiscoverySettings::HostRefusal(const std::string& host)
{
    if (host.empty())
        return std::string();
    if (!IsValidHost(host))
        return "\"" + host + "\" is not a host name or IP address (with an optional port)";
    ViSession manager = 0;
    if (viOpenDefaultRM(&manager) < VI_SUCCESS)
        return "the VISA library could not be opened to search the VISA server " + host;
    ViFindList list = 0;
    ViUInt32 count = 0;
    char first[VI_FIND_BUFLEN + 1] = {};
    const std::string probe = "visa://" + host + "/?*INSTR";
    const ViStatus status = viFindRsrc(manager, probe.c_str(), &list, &count, first);
    // A find list exists only after a successful search, and it is closed before the manager
    // session it came from.
    if (status >= VI_SUCCESS)
        viClose(list);
    viClose(manager);
    // Only this status counts as a refusal; other failures, such as a server with no matching
    // instrument, return an empty string.
    if (status == VI_ERROR_MACHINE_NAVAIL)
        return "the VISA server " + host +
               " cannot be reached: this computer's VISA library does not reach VISA "
               "servers (visa://)";
    return std::string();
}

std::string DiscoverySettings::Searched() const
{
    std::string buses;
    int named = 0;
    for (int bit = 0; bit < 6; ++bit) {
        if ((busMask & (1 << bit)) == 0)
            continue;
        if (named > 0)
            buses += ", ";
        buses += busNames.At(static_cast<std::size_t>(bit));
        ++named;
    }
    if (named == 0)
        return "no bus";
    return buses + (host.empty() ? " on this computer" : " through the VISA server " + host);
}

std::string DiscoverySettings::Expression() const
{
    std::string expression;
    if (!host.empty()) {
        // The constructor stores the host unchecked and the field is public, so it is checked at
        // each use.
        if (!IsValidHost(host)) {
            SettingsTrace().Log("VISA search refused: \"" + host +
                                "\" is not a host name or IP address");
            return std::string();
        }
        expression = "visa://" + host + "/";
    }
    expression += "(";
    bool first = true;
    for (int bit = 0; bit < 6; ++bit) {
        // Mask 5 has bits 0 and 2 set and gives "(USB|GPIB)?*INSTR".
        if ((busMask & (1 << bit)) == 0)
            continue;
        if (!first)
            expression += "|";
        expression += busNames.At(static_cast<std::size_t>(bit));
        first = false;
    }
    return expression + ")?*INSTR";
}

} // namespace Vyr
