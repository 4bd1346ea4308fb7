// VI_ATTR_VYR_CONN_LOST on each transport that can tell: false while the loopback server
// serves (also after exchanges), true once it has stopped and dropped the connection,
// read-only, and refused on a closed handle like every attribute.
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace VisaTest;
using Vyr::Loopback::Server;

namespace {

struct Transport
{
    const char* name;
    /// Starts serving; the resource name to open.
    std::function<std::string(Server&, ResourceFile&)> start;
    bool termChar; // reads end at the termination character only
};

const Transport transports[] = {
    {"HiSLIP",
     [](Server& s, ResourceFile&) { return s.StartHislip() ? s.HislipResourceName() : ""; }, false},
    {"VXI-11",
     [](Server& s, ResourceFile& f) {
         if (!s.StartVxi11())
             return std::string();
         f.Write({s.Vxi11ResourceLine()});
         return s.Vxi11ResourceName();
     },
     false},
    {"socket",
     [](Server& s, ResourceFile&) { return s.StartSocket() ? s.SocketResourceName() : ""; }, true},
    {"pty", [](Server& s, ResourceFile&) { return s.StartPty() ? s.PtyResourceName() : ""; },
     false},
};

ViBoolean Lost(ViSession vi)
{
    ViBoolean lost = 2;
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_VYR_CONN_LOST, &lost));
    return lost;
}

bool WaitLost(ViSession vi, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Lost(vi) != VI_TRUE) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(VisaConnectionLost, IsSeenOnceThePeerHasGoneAndNotBefore)
{
    for (const Transport& t : transports) {
        SCOPED_TRACE(t.name);
        Server server(Instrument);
        ResourceFile file;
        const std::string name = t.start(server, file);
        ASSERT_FALSE(name.empty());
        ViSession rm = 0, vi = 0;
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, name.c_str(), VI_NULL, 2000, &vi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000));
        if (t.termChar) {
            ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE));
        }

        EXPECT_EQ(VI_FALSE, Lost(vi));
        ASSERT_EQ(VI_SUCCESS, Write(vi, "*IDN?\n"));
        const ReadResult r = Read(vi);
        EXPECT_LE(VI_SUCCESS, r.status);
        EXPECT_EQ("Vyr,Loopback,0,1.0\n", r.bytes);
        EXPECT_EQ(VI_FALSE, Lost(vi));
        EXPECT_EQ(VI_ERROR_ATTR_READONLY, viSetAttribute(vi, VI_ATTR_VYR_CONN_LOST, VI_TRUE));

        server.Stop(); // every client dropped
        EXPECT_TRUE(WaitLost(vi, 10000));
        // It stays so; the session's calls fail.
        EXPECT_EQ(VI_TRUE, Lost(vi));
        if (Write(vi, "*IDN?\n") >= VI_SUCCESS) {
            EXPECT_GT(VI_SUCCESS, Read(vi).status);
        }

        ASSERT_EQ(VI_SUCCESS, viClose(vi));
        ViBoolean lost = 0;
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viGetAttribute(vi, VI_ATTR_VYR_CONN_LOST, &lost));
        viClose(rm);
    }
}

} // namespace
