// The answer table of a scripted instrument: which command lines it knows and what it
// answers to each. A line is a query only when an entry says so; nothing is guessed from a
// "?". Keys are exact lines or POSIX extended regular expressions that must match the
// whole line; the newest entry that matches wins, and an entry for a key already in the
// table replaces it. Echo headers remember the last value set under them ("FREQ:STOP 3e9")
// and answer their query ("FREQ:STOP?") with it.
//
// Plain state without a lock; ScriptedInstrument owns one and guards it.
#pragma once

#include "tools/loopback/Server.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vyr::Loopback {

/// A line that matched a key: the line and, for a pattern, its captured groups
/// (groups[0] is the whole line, groups[i] the i-th parenthesised group, "" when unset).
struct Match
{
    std::string line;
    std::vector<std::string> groups;
};

/// What a table entry answers: nothing (a command), one reply, replies in turn (the last
/// repeats once they are used up), or a reply computed from the line.
class Answers
{
public:
    /// No reply: the line is a known command.
    Answers() = default;
    /// A text reply; the server adds its terminator.
    Answers(const char* text) : Answers(std::string(text)) {}
    Answers(const std::string& text);
    Answers(Reply reply);
    static Answers InTurn(std::vector<std::string> texts);
    static Answers InTurnReplies(std::vector<Reply> replies);
    static Answers Compute(std::function<Reply(const Match&)> compute);

    /// The reply for this use; `turn` counts the uses before it.
    Reply For(const Match& match, std::size_t turn) const;

private:
    std::vector<Reply> replies_;
    std::function<Reply(const Match&)> compute_;
};

/// How an echo header's stored value is written in its reply.
using EchoFormat = std::function<std::string(const std::string& value)>;

class AnswerTable
{
public:
    AnswerTable();
    ~AnswerTable();
    AnswerTable(AnswerTable&&) noexcept;
    AnswerTable& operator=(AnswerTable&&) noexcept;

    void On(const std::string& line, Answers answers);
    /// Throws std::invalid_argument when the pattern does not compile.
    void OnPattern(const std::string& pattern, Answers answers);
    /// Removes the entry of an exact line or a pattern; false when there is none.
    bool Forget(const std::string& key);
    void Clear();

    /// The header answers its query with the value last set ("<header> <value>"), written
    /// through `format` (as set when empty); before any set with `initial`, and without an
    /// initial value the query is a fault of the test.
    void Echo(const std::string& header, std::optional<std::string> initial = {},
              EchoFormat format = {});
    /// Every echo header back to its initial value.
    void ResetEchoes();

    enum class Found
    {
        None,  // no entry knows the line
        Entry, // an entry matched: `answers` and `match` are set, `turn` counts its uses
        Echo,  // an echo header: `reply` is set when it is its query
        Fault  // a known header asked before it has a value; `fault` says so
    };
    struct Result
    {
        Found found = Found::None;
        Answers answers;
        Match match;
        std::size_t turn = 0;
        std::optional<std::string> reply;
        std::string fault;
    };
    /// Looks a whole line up among the entries.
    Result Lookup(const std::string& line);
    /// Looks one command up among the echo headers (after the entries missed its line).
    Result LookupEcho(const std::string& command);

private:
    struct Entry;
    struct EchoHeader
    {
        std::string header;
        std::optional<std::string> initial;
        std::optional<std::string> value;
        EchoFormat format;
    };
    void Add(std::unique_ptr<Entry> entry);

    std::vector<std::unique_ptr<Entry>> entries_; // oldest first
    std::vector<EchoHeader> echoes_;
};

} // namespace Vyr::Loopback
