// Helpers for the tests of the VXI-11, socket and USB-TMC transports: a resource file of
// the test's own, and waiting for service requests.
#pragma once

#include "VisaTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace VisaTest {

/// A resource file in a folder of its own, named by VYR_VISA_RESOURCES while it lives.
class ResourceFile
{
public:
    explicit ResourceFile(const std::vector<std::string>& lines = {})
    {
        char dir[] = "/tmp/visa-transport-XXXXXX";
        if (::mkdtemp(dir) != nullptr)
            folder_ = dir;
        path_ = folder_ + "/visa-resources";
        const char* old = std::getenv("VYR_VISA_RESOURCES");
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        Write(lines);
        ::setenv("VYR_VISA_RESOURCES", path_.c_str(), 1);
    }
    ~ResourceFile()
    {
        if (hadOld_)
            ::setenv("VYR_VISA_RESOURCES", old_.c_str(), 1);
        else
            ::unsetenv("VYR_VISA_RESOURCES");
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;

    void Write(const std::vector<std::string>& lines)
    {
        std::ofstream out(path_, std::ios::trunc);
        for (const std::string& l : lines)
            out << l << "\n";
    }
    const std::string& Path() const { return path_; }

private:
    std::string folder_, path_, old_;
    bool hadOld_ = false;
};

/// Counts service requests; the handler reads the status byte as the framework's does.
struct SrqCounter
{
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    ViUInt16 stb = 0;

    static ViStatus Handler(ViSession vi, ViEventType, ViEvent, ViAddr user)
    {
        auto* self = static_cast<SrqCounter*>(user);
        ViUInt16 stb = 0;
        viReadSTB(vi, &stb);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->calls;
        self->stb = stb;
        self->cv.notify_all();
        return VI_SUCCESS;
    }
    bool WaitFor(int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return calls >= count; });
    }
};

} // namespace VisaTest
