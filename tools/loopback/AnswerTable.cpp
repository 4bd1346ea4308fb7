/*
 * Stores a scripted instrument's entries and echo headers and searches them by line. On and
 * OnPattern build an Entry and give it to Add, which drops an older entry with the same key and
 * appends the new one. Lookup returns a copy of the entry's answers with the match and the turn,
 * so Answers::For can be called later without touching the table. Echo headers live in a list of
 * their own, where LookupEcho both stores values and answers queries.
 */
#include "tools/loopback/AnswerTable.h"

#include <regex.h>
#include <stdexcept>

namespace Vyr::Loopback {

Answers::Answers(const std::string& text) : replies_{Reply::Text(text)} {}

Answers::Answers(Reply reply) : replies_{std::move(reply)} {}

Answers Answers::InTurn(std::vector<std::string> texts)
{
    Answers a;
    for (auto& t : texts)
        a.replies_.push_back(Reply::Text(t));
    return a;
}

Answers Answers::InTurnReplies(std::vector<Reply> replies)
{
    Answers a;
    a.replies_ = std::move(replies);
    return a;
}

Answers Answers::Compute(std::function<Reply(const Match&)> compute)
{
    Answers a;
    a.compute_ = std::move(compute);
    return a;
}

Reply Answers::For(const Match& match, std::size_t turn) const
{
    // A compute function takes precedence and ignores the turn.
    if (compute_)
        return compute_(match);
    if (replies_.empty())
        return Reply::None();
    // With three replies, turns 0, 1 and 2 give them in order and turn 5 gives the third again.
    return replies_[turn < replies_.size() ? turn : replies_.size() - 1];
}

// One entry; a pattern is matched with the C library's matcher, which needs no stack in
// proportion to the line (long lines such as waveform uploads are safe).
struct AnswerTable::Entry
{
    bool pattern = false;
    std::string key;
    Answers answers;
    std::size_t uses = 0;
    regex_t compiled{};

    ~Entry()
    {
        if (pattern)
            ::regfree(&compiled);
    }

    // `match` is written only on success, so Lookup can pass the same one to entry after entry.
    bool Matches(const std::string& line, Match& match) const
    {
        if (!pattern) {
            if (line != key)
                return false;
            // The line stands as group 0 here too, so a computed answer can read groups[0] for
            // either kind of key.
            match = {line, {line}};
            return true;
        }
        // One slot more than the pattern has groups, for the whole match in slot 0.
        std::vector<regmatch_t> groups(compiled.re_nsub + 1);
        // REG_STARTEND: the line is taken by its length, so a NUL inside it is matched too.
        groups[0].rm_so = 0;
        groups[0].rm_eo = static_cast<regoff_t>(line.size());
        if (::regexec(&compiled, line.c_str(), groups.size(), groups.data(), REG_STARTEND) != 0)
            return false;
        // The matcher finds the leftmost longest match, so a whole-line match is found
        // whenever one exists.
        if (groups[0].rm_so != 0 || static_cast<std::size_t>(groups[0].rm_eo) != line.size())
            return false;
        match.line = line;
        match.groups.clear();
        // A group that took no part has the offset -1: "FREQ( MAX)?" on "FREQ" gives "FREQ" and
        // "".
        for (const auto& g : groups)
            match.groups.push_back(g.rm_so < 0
                                       ? std::string()
                                       : line.substr(static_cast<std::size_t>(g.rm_so),
                                                     static_cast<std::size_t>(g.rm_eo - g.rm_so)));
        return true;
    }
};

// These are defined here because destroying the unique_ptrs needs the complete Entry.
AnswerTable::AnswerTable() = default;
AnswerTable::~AnswerTable() = default;
AnswerTable::AnswerTable(AnswerTable&&) noexcept = default;
AnswerTable& AnswerTable::operator=(AnswerTable&&) noexcept = default;

void AnswerTable::Add(std::unique_ptr<Entry> entry)
{
    // Only the key text is compared, so an exact line and a pattern spelled alike replace each
    // other. The new entry becomes the newest and counts its uses from zero.
    Forget(entry->key);
    entries_.push_back(std::move(entry));
}

void AnswerTable::On(const std::string& line, Answers answers)
{
    auto e = std::make_unique<Entry>();
    e->key = line;
    e->answers = std::move(answers);
    Add(std::move(e));
}

void AnswerTable::OnPattern(const std::string& pattern, Answers answers)
{
    auto e = std::make_unique<Entry>();
    const int rc = ::regcomp(&e->compiled, pattern.c_str(), REG_EXTENDED);
    if (rc != 0) {
        char text[256];
        ::regerror(rc, &e->compiled, text, sizeof text);
        // Thrown before Add, so the table keeps its earlier entry for this key.
        throw std::invalid_argument("pattern \"" + pattern + "\": " + text);
    }
    // Set only after a successful compile, since the destructor frees `compiled` when it is true.
    e->pattern = true;
    e->key = pattern;
    e->answers = std::move(answers);
    Add(std::move(e));
}

bool AnswerTable::Forget(const std::string& key)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->key == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

void AnswerTable::Clear()
{
    entries_.clear();
    echoes_.clear();
}

void AnswerTable::Echo(const std::string& header, std::optional<std::string> initial,
                       EchoFormat format)
{
    for (auto& e : echoes_) {
        if (e.header == header) {
            // A header declared again loses its current value but keeps its place in the list.
            e = {header, initial, initial, std::move(format)};
            return;
        }
    }
    echoes_.push_back({header, initial, initial, std::move(format)});
}

void AnswerTable::ResetEchoes()
{
    for (auto& e : echoes_)
        e.value = e.initial;
}

AnswerTable::Result AnswerTable::Lookup(const std::string& line)
{
    Result r;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if ((*it)->Matches(line, r.match)) {
            r.found = Found::Entry;
            r.answers = (*it)->answers;
            // The count before this use: the first match gets turn 0.
            r.turn = (*it)->uses++;
            return r;
        }
    }
    return r;
}

AnswerTable::Result AnswerTable::LookupEcho(const std::string& command)
{
    Result r;
    for (auto& e : echoes_) {
        if (command == e.header + "?") {
            if (!e.value) {
                r.found = Found::Fault;
                r.fault = "query \"" + command + "\" before any value was set";
                return r;
            }
            r.found = Found::Echo;
            r.reply = e.format ? e.format(*e.value) : *e.value;
            return r;
        }
        const std::size_t n = e.header.size();
        // For "FREQ:STOP 3e9" n is 9, the space is at 9 and the value "3e9" starts at 10. The test
        // for the space keeps "FREQ:STOPX 1" from matching.
        if (command.size() > n + 1 && command.compare(0, n, e.header) == 0 && command[n] == ' ') {
            const std::size_t from = command.find_first_not_of(' ', n);
            // Nothing but spaces after the header is no value, so the stored one stays.
            if (from == std::string::npos)
                continue;
            e.value = command.substr(from);
            // `reply` stays unset, which tells a set from a query.
            r.found = Found::Echo;
            return r;
        }
    }
    return r;
}

} // namespace Vyr::Loopback
