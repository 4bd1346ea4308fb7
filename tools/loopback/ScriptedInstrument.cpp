/*
 * Answers the lines the server hands over: the sync line and whole-line table entries first, then
 * command by command from the status model, the identity and the echo headers. The table, the
 * model, the failures and the line count share mutex_. Model calls made under it collect their
 * effects in a list, and Carry passes these to the server once the lock is released. A timer
 * thread ends the operations that fall due. changed_ wakes that thread as well as callers who wait
 * for handled lines or held operations.
 */
#include "tools/loopback/ScriptedInstrument.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace Vyr::Loopback {

namespace {

/// The ';'-separated commands of a line, blanks around them removed, empty ones dropped; a
/// ';' inside double quotes does not separate.
std::vector<std::string> Commands(const std::string& line)
{
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    // The line " A 1 ;;B "x;y"" gives "A 1" and "B "x;y"": a piece of nothing but blanks finds no
    // first character and is dropped.
    auto flush = [&] {
        const std::size_t b = current.find_first_not_of(" \t");
        if (b != std::string::npos)
            out.push_back(current.substr(b, current.find_last_not_of(" \t") - b + 1));
        current.clear();
    };
    for (char c : line) {
        // A doubled quote inside a string toggles twice and so leaves the state right. A quote
        // that is never closed keeps the rest of the line in one command.
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted)
            flush();
        else
            current += c;
    }
    flush();
    return out;
}

} // namespace

ScriptedInstrument::ScriptedInstrument(ServerOptions options) : server_({}, std::move(options))
{
    // server_ is built before mutex_, table_ and model_, so its handler and hooks are set only
    // here, when everything they use exists.
    server_.SetHandler([this](const std::string& line) { return Handle(line); });
    // The server calls this with its own mutex held, which fixes the lock order: the server's
    // mutex first, then mutex_.
    server_.SetStatusSource([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return model_.ReadStatusByte();
    });
    server_.OnDeviceClear([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        model_.DeviceClear();
    });
    timer_ = std::thread([this] { TimerLoop(); });
}

ScriptedInstrument::~ScriptedInstrument()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so the timer thread cannot test it, miss the notification and then
        // go to sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    // The timer may be in the middle of Carry, so it is joined while the server still runs.
    timer_.join();
    // server_ is the first member and so is destroyed last; left to its destructor, the transports
    // could still call a handler whose mutex, table and model are gone.
    server_.Stop();
}

// The server calls this for one line at a time. Each return comes after one call of finish, so
// LinesHandled counts a line whether or not it is answered. A deferred "*OPC?" counts too, and its
// answer goes out later through Carry.
Reply ScriptedInstrument::Handle(const std::string& line)
{
    auto finish = [this] {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++handled_;
        }
        changed_.notify_all();
    };
    if (line == kSyncLine) {
        finish();
        return Reply::Text(kSyncReply);
    }
    AnswerTable::Result hit;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hit = table_.Lookup(line);
    }
    if (hit.found == AnswerTable::Found::Entry) {
        // Computed answers run without the lock: they may call the instrument.
        Reply reply = hit.answers.For(hit.match, hit.turn);
        finish();
        return reply;
    }

    const std::vector<std::string> commands = Commands(line);
    // Taken on the handler's thread, the only one that knows the line in progress; the model gets
    // it because a deferred answer must find its client after this call has returned.
    const Origin from = server_.CurrentOrigin();
    StatusModel::Effects effects;
    std::string answers;
    bool answered = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = StatusModel::Clock::now();
        // The flag, not an empty answers, decides on the ';', so an empty first answer keeps its
        // place: "" and "5" give ";5".
        auto add = [&](const std::string& text) {
            answers += (answered ? ";" : "") + text;
            answered = true;
        };
        for (const auto& command : commands) {
            if (command == "*RST")
                table_.ResetEchoes(); // the model resets its own part below
            std::string answer;
            // The model's string is a reply for Answer and the failure's text for Bad. NotMine
            // leaves only the switch and tries the sources below; the other results go on to the
            // next command.
            switch (model_.Handle(command, from, now, answer, effects)) {
            case StatusModel::Result::Answer:
                add(answer);
                continue;
            case StatusModel::Result::Bad:
                failures_.push_back(answer);
                continue;
            case StatusModel::Result::Done:
            case StatusModel::Result::Deferred:
                continue;
            case StatusModel::Result::NotMine:
                break;
            }
            if (command == "*IDN?") {
                if (identity_)
                    add(*identity_);
                continue;
            }
            const AnswerTable::Result echo = table_.LookupEcho(command);
            if (echo.found == AnswerTable::Found::Echo) {
                // An echo entry without a reply still counts as known, so the command is not
                // reported as unexpected.
                if (echo.reply)
                    add(*echo.reply);
                continue;
            }
            if (echo.found == AnswerTable::Found::Fault) {
                failures_.push_back(echo.fault);
                continue;
            }
            if (strict_)
                failures_.push_back(commands.size() == 1 ? "unexpected line \"" + line + "\""
                                                         : "unexpected command \"" + command +
                                                               "\" in line \"" + line + "\"");
        }
    }
    // Comes before finish, so whoever waits for this line to be handled finds its service requests
    // already passed on. They also go ahead of the line's own reply, which the server sends after
    // the return.
    Carry(effects);
    finish();
    return answered ? Reply::Text(answers) : Reply::None();
}

// Must be called without mutex_. RequestService locks the server's mutex, and a status query holds
// that one while it asks for mutex_, so the opposite order would deadlock; SendTo may also wait
// out a reply delay.
void ScriptedInstrument::Carry(StatusModel::Effects& effects)
{
    for (std::uint8_t status : effects.serviceRequests)
        server_.RequestService(status);
    for (const Origin& o : effects.opcAnswers)
        server_.SendTo(o, Reply::Text("1"));
}

void ScriptedInstrument::TimerLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const auto due = model_.NextDue();
        if (!due) {
            // With nothing due, only a notification ends the wait. A line that starts a timed
            // operation is followed by finish, so its due time is picked up then.
            changed_.wait(lock);
            continue;
        }
        if (StatusModel::Clock::now() < *due) {
            // A notification ends this wait early, and the loop asks the model again, since a
            // newer operation may be due sooner.
            changed_.wait_until(lock, *due);
            continue;
        }
        StatusModel::Effects effects;
        model_.Expire(StatusModel::Clock::now(), effects);
        // The destructor can set stopping_ while the lock is away, so the loop tests it again
        // after Carry.
        lock.unlock();
        Carry(effects);
        lock.lock();
    }
}

void ScriptedInstrument::On(const std::string& line, Answers answers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    table_.On(line, std::move(answers));
}

void ScriptedInstrument::OnPattern(const std::string& pattern, Answers answers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    table_.OnPattern(pattern, std::move(answers));
}

bool ScriptedInstrument::Forget(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return table_.Forget(key);
}

void ScriptedInstrument::ClearTable()
{
    std::lock_guard<std::mutex> lock(mutex_);
    table_.Clear();
}

void ScriptedInstrument::Echo(const std::string& header, std::optional<std::string> initial,
                              EchoFormat format)
{
    std::lock_guard<std::mutex> lock(mutex_);
    table_.Echo(header, std::move(initial), std::move(format));
}

// The format must ask for one double and nothing else.
EchoFormat ScriptedInstrument::Printf(std::string format)
{
    return [format](const std::string& value) {
        char* end = nullptr;
        const double v = std::strtod(value.c_str(), &end);
        // With "%.1f", "3e9" prints as "3000000000.0". For "3e9 HZ" strtod stops at the blank, and
        // for "" it does not move at all, so both come back unchanged.
        if (end == value.c_str() || *end != '\0')
            return value; // not a number: as set
        char text[128];
        std::snprintf(text, sizeof text, format.c_str(), v);
        return std::string(text);
    };
}

void ScriptedInstrument::SetIdentity(const std::string& maker, const std::string& model,
                                     const std::string& serial, const std::string& firmware)
{
    std::lock_guard<std::mutex> lock(mutex_);
    identity_ = maker + "," + model + "," + serial + "," + firmware;
}

void ScriptedInstrument::IgnoreIdentity()
{
    std::lock_guard<std::mutex> lock(mutex_);
    identity_.reset();
}

void ScriptedInstrument::SetOperation(const std::string& command, Operation operation)
{
    std::lock_guard<std::mutex> lock(mutex_);
    model_.SetOperation(command, operation);
}

bool ScriptedInstrument::Release(int timeoutMs)
{
    StatusModel::Effects effects;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before any waiting, so an operation already held is released at
        // once; otherwise finish wakes this after the line that starts one.
        if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return model_.HeldCount() > 0; }))
            return false;
        model_.ReleaseHeld(effects);
    }
    Carry(effects);
    return true;
}

void ScriptedInstrument::SetStatusBits(std::uint8_t bits)
{
    StatusModel::Effects effects;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        model_.SetStatusBits(bits, effects);
    }
    Carry(effects);
}

void ScriptedInstrument::SetEventStatus(std::uint8_t bits)
{
    StatusModel::Effects effects;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        model_.SetEventStatus(bits, effects);
    }
    Carry(effects);
}

void ScriptedInstrument::RequestService(std::uint8_t status)
{
    StatusModel::Effects effects;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        model_.RequestService(status, effects);
    }
    Carry(effects);
}

void ScriptedInstrument::UseRequestMask(const std::string& header, std::uint8_t endBits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    model_.UseRequestMask(header, endBits);
}

std::uint8_t ScriptedInstrument::StatusByte() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.StatusByte();
}

std::uint32_t ScriptedInstrument::EventStatusEnable() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.EventStatusEnable();
}

std::uint32_t ScriptedInstrument::ServiceRequestEnable() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.ServiceRequestEnable();
}

void ScriptedInstrument::SetStrict(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    strict_ = on;
}

std::vector<std::string> ScriptedInstrument::TakeFailures()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    // The swap empties failures_ under the lock, so each failure is returned by one call only.
    out.swap(failures_);
    return out;
}

std::size_t ScriptedInstrument::LinesHandled() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return handled_;
}

// The count is a total since construction: to wait for two more lines after five, pass 7.
bool ScriptedInstrument::WaitForHandled(std::size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return handled_ >= count; });
}

} // namespace Vyr::Loopback
