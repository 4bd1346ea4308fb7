/*
 * Replaces a file's contents by filling a sibling temporary and renaming it over the target. A
 * save follows links to the real file, clears leftovers of dead processes, creates a uniquely
 * named temporary, then writes, flushes and closes it before the rename. The set of names in
 * progress, guarded by its mutex, links the creating step with the cleaning step, so threads of
 * one process do not delete each other's unfinished files. Low-level failures travel in errno and
 * become text in the top-level function or the link walk.
 */
#include "framework/settings/FileReplace.h"

#include "framework/core/Trace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Vyr {

namespace {

constexpr const char* TemporaryInfix = ".tmp.";
// Links that form a loop end in an ELOOP error. A chain of 39 links still resolves; a fortieth
// uses up the last pass, even when it points to a plain file.
constexpr int MaxLinkHops = 40;

std::string Describe(const std::string& what, const std::string& path, int error)
{
    return what + " " + path + ": " + std::strerror(error);
}

// Temporary files this process is writing now; a scan for stale ones leaves them be.
std::mutex inProgressLock;
// Holds paths spelled as OpenTemporary built them. The scan rebuilds the same spelling from folder
// and entry name, otherwise its lookup would miss.
std::set<std::string> inProgress;

void MarkInProgress(const std::string& temporary, bool on)
{
    std::lock_guard<std::mutex> l(inProgressLock);
    if (on)
        inProgress.insert(temporary);
    else
        inProgress.erase(temporary);
}

bool IsInProgress(const std::string& temporary)
{
    std::lock_guard<std::mutex> l(inProgressLock);
    return inProgress.count(temporary) != 0;
}

// The folder part keeps its final "/" and is empty for a bare name.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadLink(const std::string& path, std::string& link)
{
    // readlink cuts a long result without reporting it, so a result that fills the buffer may be
    // incomplete. A 256-byte link fills the first buffer and is read again with 512.
    for (std::size_t size = 256;; size *= 2) {
        link.assign(size, '\0');
        const ssize_t n = ::readlink(path.c_str(), &link[0], size);
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) < size) {
            link.resize(static_cast<std::size_t>(n));
            return true;
        }
    }
}

// The file a path names once its symbolic links are followed, so that a save replaces
// the target and the link stays a link. A path that does not exist (yet) is its own end.
bool ResolveLinks(const std::string& path, std::string& target, std::string& error)
{
    target = path;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat info;
        // Any lstat failure ends the walk as success, not just a missing file.
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        std::string link;
        if (!ReadLink(target, link)) {
            error = Describe("cannot read the link", target, errno);
            return false;
        }
        // A relative link counts from the folder that holds it, not from the working directory:
        // "cfg/app.ini" pointing to "../base.ini" becomes "cfg/../base.ini".
        if (link.empty() || link[0] != '/') {
            std::string folder, name;
            SplitPath(target, folder, name);
            link = folder + link;
        }
        target = link;
    }
    error = Describe("cannot follow the links of", path, ELOOP);
    return false;
}

// "<name>.tmp.<pid>.<n>": returns the pid, or 0 when the entry is not one of ours.
long TemporaryOwner(const std::string& entry, const std::string& name)
{
    // For "app.ini", the entry "app.ini.tmp.812.3" gives 812, while "app.ini.tmp.812" and
    // "app.ini.tmp.812." give 0 because the final number is missing.
    const std::string prefix = name + TemporaryInfix;
    if (entry.compare(0, prefix.size(), prefix) != 0)
        return 0;
    long pid = 0;
    std::size_t i = prefix.size();
    const std::size_t pidStart = i;
    for (; i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && pid < 1000000000L; ++i)
        pid = pid * 10 + (entry[i] - '0');
    if (i == pidStart || i >= entry.size() || entry[i] != '.' || i + 1 == entry.size())
        return 0;
    for (++i; i < entry.size(); ++i)
        if (entry[i] < '0' || entry[i] > '9')
            return 0;
    return pid;
}

bool IsStale(const std::string& temporary, long pid)
{
    if (pid == static_cast<long>(::getpid()))
        return !IsInProgress(temporary); // also a dead process that had our pid
    // Signal 0 delivers nothing and just probes the process. A failure with EPERM means it exists
    // under another user, so only ESRCH marks the file as stale.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes what saves of `path` left behind when their process died part-way.
void RemoveStaleTemporaries(const std::string& path)
{
    std::string folder, name;
    SplitPath(path, folder, name);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    // Names are collected first and unlinked after the directory is closed, so the listing does
    // not change while it is being read.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        const long pid = TemporaryOwner(entryName, name);
        if (pid <= 0)
            continue;
        const std::string full = folder + entryName;
        struct stat info;
        if (::lstat(full.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && IsStale(full, pid))
            stale.push_back(full);
    }
    ::closedir(dir);
    for (const std::string& file : stale) {
        if (::unlink(file.c_str()) == 0) {
            Trace trace(true, 5);
            trace.Log("Removed the temporary file of an interrupted save: " + file);
        }
    }
}

// Opens a fresh temporary file beside the target; O_EXCL refuses to follow a planted link.
int OpenTemporary(const std::string& path, std::string& temporary)
{
    // Shared by all threads, so two saves of one file get different names. EEXIST can still come
    // from a dead process that had the same pid; the next number is then tried.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + TemporaryInfix + std::to_string(::getpid()) + "." +
                    std::to_string(counter.fetch_add(1));
        // Marking must precede the open: a scan in another thread could otherwise find the new
        // file unmarked and delete it. On success the mark stays for the caller to remove.
        MarkInProgress(temporary, true);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        const int failure = errno;
        MarkInProgress(temporary, false);
        if (failure != EEXIST) {
            errno = failure;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

bool WriteAll(int fd, const std::string& content)
{
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop advances by what was accepted. Empty
        // content writes nothing and succeeds.
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool ReplaceFileContents(const std::string& path, const std::string& content, std::string& error)
{
    std::string target;
    if (!ResolveLinks(path, target, error))
        return false;
    RemoveStaleTemporaries(target);

    std::string temporary;
    const int fd = OpenTemporary(target, temporary);
    if (fd < 0) {
        error = Describe("cannot create a temporary file for", target, errno);
        return false;
    }
    // The rename brings in a new file with its own mode, so the old bits are copied beforehand;
    // fchmod, unlike open, is not narrowed by the umask.
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);

    bool ok = WriteAll(fd, content);
    int failure = errno;
    // Flushing comes before the rename, or a crash could leave the final name on data that never
    // reached the disk. The first failure is the one kept; close still runs after an error.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        failure = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = Describe("cannot replace", target, errno);
        ok = false;
    } else if (!ok) {
        error = Describe("cannot write", temporary, failure);
    }
    if (!ok)
        ::unlink(temporary.c_str());
    // Unmarked only after the rename or unlink, so the name stays protected while the file exists.
    MarkInProgress(temporary, false);
    return ok;
}

} // namespace Vyr
