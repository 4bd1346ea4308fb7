/*
 * Finds the plotting executable named by the shared kstPath and runs it as a child process. launch
 * resolves the executable, ends the previous child and then starts the new one, so the deque holds
 * at most one entry. Nothing announces a child's exit: hasFinished polls for it, and is asked
 * before an id is reported or a process killed. Failures to start or terminate go through fail.
 */
#include "app/KstPlot.h"

#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/String.h>

#include <vector>

std::string kstPath;

namespace {

// Whether path names an existing executable file called kst2 or kst2.exe.
bool isPlotter(const std::string& path)
{
    try {
        const std::string file = Poco::toLower(Poco::Path(path).getFileName());
        if (file != "kst2" && file != "kst2.exe") {
            return false;
        }
        // isFile throws for a missing file, so exists is asked first.
        Poco::File f(path);
        return f.exists() && f.isFile() && f.canExecute();
    } catch (const Poco::Exception&) {
        return false;
    }
}

std::vector<std::string> searchFolders()
{
    std::vector<std::string> folders;
    const std::string list = Poco::Environment::get("PATH", "");
    std::string::size_type start = 0;
    // With ':' as separator, "/a::/b" gives "/a" (0 to 2), skips the empty entry at 3, then gives
    // "/b" (4 to 6); start becomes 7, past the size of 6, and the loop ends.
    while (start <= list.size()) {
        std::string::size_type end = list.find(Poco::Path::pathSeparator(), start);
        if (end == std::string::npos) {
            end = list.size();
        }
        // An empty entry would mean the working folder, which is never searched.
        if (end > start) {
            folders.push_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return folders;
}

} // namespace

KstPlot::~KstPlot()
{
    // In a destructor the virtual reportPlotterError resolves to this class's empty version, so a
    // failure here reaches no override.
    closeOldest();
    for (Child& child : processes) {
        hasFinished(child);
    }
}

std::string KstPlot::program()
{
    const std::string path = kstPath;
    if (path.empty()) {
        return {};
    }
    if (path.find(Poco::Path::separator()) != std::string::npos ||
        path.find('/') != std::string::npos) {
        return isPlotter(path) ? path : std::string();
    }
    std::vector<std::string> names{path};
    const std::string lower = Poco::toLower(path);
    const std::string exe = ".exe";
    // "kst2.exe" adds "kst2" as a second name, tried only after the full name has failed in every
    // folder. The strict comparison keeps a bare ".exe" from adding an empty name.
    if (lower.size() > exe.size() &&
        lower.compare(lower.size() - exe.size(), exe.size(), exe) == 0) {
        names.push_back(path.substr(0, path.size() - exe.size()));
    }
    const std::vector<std::string> folders = searchFolders();
    for (const std::string& name : names) {
        for (const std::string& folder : folders) {
            const std::string candidate =
                Poco::Path(Poco::Path::forDirectory(folder), name).toString();
            if (isPlotter(candidate)) {
                return candidate;
            }
        }
    }
    return {};
}

std::string KstPlot::programProblem()
{
    if (!program().empty()) {
        return {};
    }
    const std::string path = kstPath;
    if (path.empty()) {
        return "No plotting program is set: the record is not plotted.";
    }
    const bool named = path.find(Poco::Path::separator()) != std::string::npos ||
                       path.find('/') != std::string::npos;
    if (!named) {
        return "The plotting program \"" + path +
               "\" was not found on the search path: the record is not plotted.";
    }
    // Stays false when the check throws, so such a path is reported as missing.
    bool exists = false;
    try {
        exists = Poco::File(path).exists();
    } catch (const Poco::Exception&) {
    }
    if (!exists) {
        return "The plotting program \"" + path + "\" does not exist: the record is not plotted.";
    }
    return "\"" + path +
           "\" is not the plotting program (an executable kst2 or kst2.exe): the record is not "
           "plotted.";
}

void KstPlot::closeOldest()
{
    if (processes.empty()) {
        return;
    }
    terminate(processes.front());
    processes.pop_front();
}

bool KstPlot::launch(const std::string& dirfile, const std::list<std::string>& arguments)
{
    const std::string exe = program();
    if (exe.empty()) {
        return false;
    }
    // Only after the program was found: an unavailable one leaves the running plotter alone.
    closeOldest();
    Poco::Process::Args args(arguments.begin(), arguments.end());
    args.push_back(dirfile);
    try {
        processes.push_back(Child{Poco::Process::launch(exe, args), false});
    } catch (const Poco::Exception& e) {
        fail("Cannot start the plotting program " + exe + ": " + e.displayText());
        return false;
    }
    // The deque was emptied above, so the front is the new child; one that has already exited
    // gives false.
    return !hasFinished(processes.front());
}

bool KstPlot::isRunning()
{
    return runningProcessId() != 0;
}

long KstPlot::runningProcessId()
{
    long id = 0;
    for (auto it = processes.begin(); it != processes.end();) {
        if (hasFinished(*it)) {
            // erase returns the next entry, so the loop must not advance here.
            it = processes.erase(it);
        } else {
            id = static_cast<long>(it->handle.id());
            ++it;
        }
    }
    return id;
}

void KstPlot::reportPlotterError(const std::string&) {}

bool KstPlot::hasFinished(Child& child)
{
    if (child.finished) {
        return true;
    }
    // tryWait reaps a finished child; a process that was already reaped elsewhere cannot
    // be waited for and counts as finished, so its id is never signalled again.
    try {
        // -1 means still running; any exit code, even a failing one, counts as finished.
        if (child.handle.tryWait() != -1) {
            child.finished = true;
        }
    } catch (const Poco::Exception&) {
        child.finished = true;
    }
    return child.finished;
}

void KstPlot::terminate(Child& child)
{
    if (hasFinished(child)) {
        return;
    }
    try {
        Poco::Process::kill(child.handle);
        // kill only requests the end; wait blocks until the process is gone and reaps it.
        child.handle.wait();
        child.finished = true;
    } catch (const Poco::Exception& e) {
        fail("Cannot terminate the plotting program (process " + std::to_string(child.handle.id()) +
             "): " + e.displayText());
    }
}

void KstPlot::fail(const std::string& text)
{
    // Stored before the hook runs, so an override can already read it through plotterError().
    lastPlotterError = text;
    reportPlotterError(text);
}
