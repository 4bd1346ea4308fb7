#pragma once

#include <Poco/Process.h>

#include <deque>
#include <list>
#include <string>

/// Path of the plotting program's executable, shared by every recorder. The capture start
/// sets it from the window's plotting-program edit.
extern std::string kstPath;

/// Starts the external plotting program on a record and keeps at most one instance of it
/// per recorder: a new launch, closeOldest() and the destructor terminate the previous
/// one. Programs the user has already closed are reaped and forgotten. No operation throws.
class KstPlot
{
public:
    KstPlot() = default;
    virtual ~KstPlot();
    KstPlot(const KstPlot&) = delete;
    KstPlot& operator=(const KstPlot&) = delete;

    /// The executable that kstPath names, or an empty text when it names none: an existing
    /// executable file whose lower-cased file name is "kst2" or "kst2.exe". A bare name is
    /// looked up on PATH; there a trailing ".exe" may also be left off, so the default
    /// setting "kst2.exe" finds "kst2".
    static std::string program();
    static bool isAvailable() { return !program().empty(); }
    /// Why kstPath names no program, for the user; empty when it names one.
    static std::string programProblem();

    /// Terminates the oldest program this recorder started, when it still runs, and forgets
    /// it.
    void closeOldest();

    /// Starts the program with the arguments followed by dirfile, as an argument vector (no
    /// shell), in the working folder. Nothing happens and false is returned when the
    /// program is not available or cannot be started. Otherwise returns whether the oldest
    /// remembered program runs.
    bool launch(const std::string& dirfile, const std::list<std::string>& arguments);

    /// Whether a program this recorder started still runs (finished ones are reaped).
    bool isRunning();

    /// Process id of the running program, or 0 when none runs.
    long runningProcessId();

    /// Text of the last failure to start or terminate the program.
    const std::string& plotterError() const { return lastPlotterError; }

protected:
    /// Called with the text of every failure to start or terminate the program.
    virtual void reportPlotterError(const std::string& text);

private:
    struct Child
    {
        Poco::ProcessHandle handle;
        bool finished;
    };

    static bool hasFinished(Child& child);
    void terminate(Child& child);
    void fail(const std::string& text);

    std::deque<Child> processes;
    std::string lastPlotterError;
};
