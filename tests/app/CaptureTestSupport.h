// Shared pieces of the capture tests: a temporary folder, a stand-in for the plotting
// program that records its arguments, reading a record back through libgetdata, and
// whether the live plot's axes hold what it draws.
#pragma once

#include <getdata/dirfile.h>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace capture_test {

/// A fresh folder, removed with everything in it at the end.
class TempFolder
{
public:
    TempFolder() : path(Poco::TemporaryFile::tempName() + "/")
    {
        Poco::File(path).createDirectories();
    }
    ~TempFolder()
    {
        try {
            Poco::File(path).remove(true);
        } catch (...) {
        }
    }
    std::string operator/(const std::string& name) const { return path + name; }
    const std::string path;
};

/// Makes folder the working folder for the scope, as the program's records are relative.
class WorkingFolder
{
public:
    explicit WorkingFolder(const std::string& folder) : previous(Poco::Path::current())
    {
        if (chdir(folder.c_str()) != 0) {
            throw std::runtime_error("cannot enter " + folder);
        }
    }
    ~WorkingFolder() { (void)chdir(previous.c_str()); }

private:
    std::string previous;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Writes an executable script at path that appends "pid <pid>", one "arg <text>" line per
/// argument and "end" to log, then sleeps for seconds (exec keeps its pid) or exits. A run
/// appends its lines in one write, so runs started together do not interleave.
inline void writeStub(const std::string& path, const std::string& log, int seconds)
{
    Poco::File(Poco::Path(path).parent()).createDirectories();
    {
        std::ofstream out(path);
        // One append per run, so runs started together never interleave in the log.
        out << "#!/bin/sh\n"
            << "log='" << log << "'\n"
            << "nl='\n'\n"
            << "text=\"pid $$$nl\"\n"
            << "for a in \"$@\"; do text=\"${text}arg $a$nl\"; done\n"
            << "printf '%s' \"${text}end$nl\" >> \"$log\"\n";
        if (seconds > 0) {
            out << "exec sleep " << seconds << "\n";
        }
    }
    chmod(path.c_str(), 0755);
}

/// Waits up to 60 s until log holds count runs of a stub; returns its text.
inline std::string waitForRuns(const std::string& log, size_t count)
{
    for (int i = 0; i < 6000; ++i) {
        const std::string text = readFile(log);
        size_t runs = 0;
        for (size_t at = text.find("end\n"); at != std::string::npos;
             at = text.find("end\n", at + 1)) {
            ++runs;
        }
        if (runs >= count) {
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return readFile(log);
}

/// The process ids the stub logged, in run order.
inline std::vector<long> loggedPids(const std::string& text)
{
    std::vector<long> pids;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("pid ", 0) == 0) {
            pids.push_back(std::stol(line.substr(4)));
        }
    }
    return pids;
}

/// The arguments of every run of the stub, in the order the runs wrote them (which need
/// not be the order they were started in).
inline std::vector<std::vector<std::string>> loggedRuns(const std::string& text)
{
    std::vector<std::vector<std::string>> runs(1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "end") {
            runs.emplace_back();
        } else if (line.rfind("arg ", 0) == 0) {
            runs.back().push_back(line.substr(4));
        }
    }
    runs.pop_back();
    return runs;
}

/// The arguments of run number run (from 0) of the stub.
inline std::vector<std::string> loggedArguments(const std::string& text, size_t run)
{
    std::vector<std::string> args;
    std::istringstream in(text);
    std::string line;
    size_t current = 0;
    while (std::getline(in, line)) {
        if (line == "end") {
            ++current;
        } else if (current == run && line.rfind("arg ", 0) == 0) {
            args.push_back(line.substr(4));
        }
    }
    return args;
}

/// Whether pid names a process that exists and is not a zombie.
inline bool processAlive(long pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) {
        return false;
    }
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

/// Whether a process (alive or zombie) of that id exists at all.
inline bool processExists(long pid)
{
    return Poco::File("/proc/" + std::to_string(pid)).exists();
}

/// Waits up to 60 s for pid to be gone entirely (reaped).
inline bool waitGone(long pid)
{
    for (int i = 0; i < 6000; ++i) {
        if (!processExists(pid)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

/// Samples of one field counted by the size of its data file (FLOAT32: 4 bytes each).
inline size_t storedSamples(const std::string& folder, const std::string& field)
{
    Poco::File file(folder + field);
    return file.exists() ? static_cast<size_t>(file.getSize() / 4) : 0;
}

/// All samples of a FLOAT32 field of the dirfile in folder, read through a separate
/// read-only handle.
inline std::vector<float> readField(const std::string& folder, const std::string& field)
{
    GetData::Dirfile dirfile(folder.c_str(), GD_RDONLY);
    std::vector<float> values(storedSamples(folder, field) + 1);
    const size_t n =
        dirfile.GetData(field.c_str(), 0, 0, values.size(), 0, GetData::Float32, values.data());
    values.resize(dirfile.Error() == GD_E_OK ? n : 0);
    return values;
}

/// Every value a visible graph of the plot draws (its finite values) lies inside the
/// plot's axes.
inline ::testing::AssertionResult holdsEveryShownValue(const QCustomPlot& plot)
{
    const QCPRange x = plot.xAxis->range();
    const QCPRange y = plot.yAxis->range();
    for (int g = 0; g < plot.graphCount(); ++g) {
        const QCPGraph* graph = plot.graph(g);
        if (!graph->visible()) {
            continue;
        }
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
            if (!std::isfinite(it->value)) {
                continue;
            }
            if (!x.contains(it->key) || !y.contains(it->value)) {
                return ::testing::AssertionFailure()
                       << graph->name().toStdString() << " at (" << it->key << ", " << it->value
                       << ") outside x [" << x.lower << ", " << x.upper << "], y [" << y.lower
                       << ", " << y.upper << "]";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace capture_test
