// Shared pieces of the 726x driver tests: a driver opened on the simulated amplifier, and
// a driver opened on a scripted instrument whose replies a test chooses.
#pragma once

#include "framework/instruments/InstrumentTestSupport.h"
#include "framework/instruments/sr7265/SR7265.h"
#include "tools/sim7265/SimServer.h"

#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Sr7265Test {

/// Selects the one resource of a server in the driver.
inline void Select(Vyr::SR7265& lia, const std::string& resourceName)
{
    lia.SetResources({InstrumentTest::Record(resourceName, Vyr::InterfaceTcpip, "7265")});
}

/// A driver opened on the simulated amplifier (time stepped by hand); the log starts
/// empty after the open's own "MSK 0".
class SimulatedLia : public ::testing::Test
{
protected:
    static Vyr::Sim7265::Simulator::Options ManualTime()
    {
        Vyr::Sim7265::Simulator::Options o;
        o.manualTime = true;
        return o;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server.StartHislip());
        Select(lia, server.HislipResourceName());
        lia.Open();
        ASSERT_TRUE(lia.IsOpen());
        ASSERT_TRUE(server.WaitForLines(1, 2000));
        Sim().ClearLog();
        handled = server.LinesHandled();
    }

    Vyr::Sim7265::Simulator& Sim() { return server.Instrument(); }

    /// The lines received since the last call, once `count` of them have been handled.
    std::vector<std::string> Lines(std::size_t count)
    {
        EXPECT_TRUE(server.WaitForLines(handled + count, 2000));
        handled = server.LinesHandled();
        auto lines = Sim().ReceivedLines();
        Sim().ClearLog();
        return lines;
    }

    /// The one line the last operation sent.
    std::string Line()
    {
        auto lines = Lines(1);
        return lines.size() == 1 ? lines[0] : "<" + std::to_string(lines.size()) + " lines>";
    }

    Vyr::Sim7265::SimServer server{ManualTime()};
    Vyr::SR7265 lia;
    std::size_t handled = 0;
};

/// A driver opened on a scripted instrument: each query line answers with the text set
/// for it (a line without one gets no reply, so the read times out).
class ScriptedLia : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.SetHandler([this](const std::string& line) {
            std::lock_guard<std::mutex> l(lock);
            auto it = replies.find(line);
            if (it == replies.end())
                return Vyr::Loopback::Reply::None();
            return Vyr::Loopback::Reply::Raw(it->second);
        });
        ASSERT_TRUE(server.StartHislip());
        Select(lia, server.HislipResourceName());
        lia.Open();
        ASSERT_TRUE(lia.IsOpen());
        lia.SetTimeout(300);
        ASSERT_TRUE(server.WaitForCount(1, 2000));
        server.ClearLog();
    }

    /// The raw bytes the instrument answers to `line`.
    void Answer(const std::string& line, const std::string& bytes)
    {
        std::lock_guard<std::mutex> l(lock);
        replies[line] = bytes;
    }

    /// The command lines received since the last call (replies left out).
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (const auto& e : server.Log())
            if (e.kind == Vyr::Loopback::LogEntry::Kind::Line)
                lines.push_back(e.text);
        server.ClearLog();
        return lines;
    }

    std::mutex lock;
    std::map<std::string, std::string> replies;
    Vyr::Loopback::Server server;
    Vyr::SR7265 lia;
};

} // namespace Sr7265Test
