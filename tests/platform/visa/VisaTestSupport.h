// Helpers for tests of our VISA layer against the loopback server.
#pragma once

#include "platform/os.h"
#include "platform/visa/visa.h"
#include "tools/loopback/Server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VisaTest {

struct ReadResult
{
    ViStatus status;
    std::string bytes;
};

inline ViStatus Write(ViSession vi, const std::string& bytes)
{
    ViUInt32 written = 0;
    return viWrite(vi, reinterpret_cast<ViConstBuf>(bytes.data()),
                   static_cast<ViUInt32>(bytes.size()), &written);
}

inline ReadResult Read(ViSession vi, ViUInt32 count = 4096)
{
    std::string buffer(count, '\0');
    ViUInt32 got = 0;
    const ViStatus s = viRead(vi, reinterpret_cast<ViBuf>(&buffer[0]), count, &got);
    buffer.resize(got);
    return {s, buffer};
}

inline std::string AttrString(ViObject vi, ViAttr attr)
{
    char text[1024] = {};
    if (viGetAttribute(vi, attr, text) < 0)
        return "<error>";
    return text;
}

/// The first command line the server received.
inline std::string FirstLine(const Vyr::Loopback::Server& server)
{
    for (const auto& e : server.Log())
        if (e.kind == Vyr::Loopback::LogEntry::Kind::Line)
            return e.text;
    return "<none>";
}

/// Milliseconds a call takes.
template <typename F> long long TimeMs(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t0)
        .count();
}

/// Whether `done` holds within `ms` milliseconds, asked again every millisecond.
template <typename F> bool Eventually(F&& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Collects the trace texts (the debugger output) for the life of the object.
class TraceLog
{
public:
    TraceLog()
    {
        previous_ = Vyr::Platform::SetDebugSink([this](const std::string& text) {
            std::lock_guard<std::mutex> l(mutex_);
            texts_.push_back(text);
        });
    }
    ~TraceLog() { Vyr::Platform::SetDebugSink(previous_); }
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    /// Whether a text holding `part` was traced.
    bool Has(const std::string& part)
    {
        std::lock_guard<std::mutex> l(mutex_);
        for (const auto& t : texts_)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    Vyr::Platform::DebugSink previous_;
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

/// What the VISA layer traces when `operation` of the session has to wait for a handler
/// that runs on another thread.
inline std::string WaitTrace(const std::string& operation, ViSession vi)
{
    char text[128];
    std::snprintf(text, sizeof text,
                  "VISA: %s of session 0x%lx waits for a handler running on another thread",
                  operation.c_str(), static_cast<unsigned long>(vi));
    return text;
}

/// The server's replies to the commands the tests send.
inline Vyr::Loopback::Reply Instrument(const std::string& line)
{
    using Vyr::Loopback::Reply;
    if (line == "*IDN?")
        return Reply::Text("Vyr,Loopback,0,1.0");
    if (line.rfind("ECHO ", 0) == 0)
        return Reply::Text(line.substr(5));
    if (line == "PARTIAL?")
        return Reply::Raw("12345", false);
    if (line == "LINES?")
        return Reply::Raw("ab\ncd\n");
    if (line == "SLOW?")
        return Reply::Text("slow").After(800);
    if (line == "*STB?")
        return Reply::Text("66");
    if (!line.empty() && line.back() == '?')
        return Reply::Text("reply to " + line);
    return Reply::None();
}

} // namespace VisaTest
