/*
 * Compiles an expression into a table of automaton states and runs a name through it by following
 * all possible paths side by side. Compile drives a recursive descent (alternatives, sequences,
 * atoms) in which a parse step appends states and hands back a fragment whose open exits the
 * caller patches to whatever follows. States and character sets are referred to by index, so their
 * vectors may grow while parsing goes on. Matches only reads these tables and keeps its working
 * lists local; a negative start_ marks an expression that matches nothing.
 */
#include "platform/visa/SearchExpression.h"

#include <cctype>

namespace Vyr::Visa {

namespace {

// Bounds the recursion from ParseAtom back into ParseAlternatives, so a long run of "(" fails the
// compile instead of exhausting the stack.
constexpr int kMaxDepth = 64;

// The inner cast comes first because tolower is undefined for negative values other than EOF, and
// a plain char may be negative.
unsigned Fold(char c)
{
    return static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

// Appends a state with both exits open (-1) and returns its index. The vector may reallocate here,
// so no reference into states_ may be held across a call.
int SearchExpression::Add(Op op, unsigned arg)
{
    states_.push_back({op, arg, -1, -1});
    return static_cast<int>(states_.size()) - 1;
}

void SearchExpression::Patch(const std::vector<int>& outs, int target)
{
    // State 5 has exit 10 for its `next` and 11 for its `alt`; halving either gives 5 again and
    // the remainder picks the field.
    for (int out : outs) {
        State& s = states_[static_cast<std::size_t>(out / 2)];
        (out % 2 == 0 ? s.next : s.alt) = target;
    }
}

bool SearchExpression::Compile(const std::string& expression)
{
    states_.clear();
    classes_.clear();
    start_ = -1;
    std::size_t i = 0;
    Fragment whole;
    // A stray ")" ends the parse without an error but leaves i short of the end, so the second
    // test is what rejects "a)b".
    if (!ParseAlternatives(expression, i, 0, whole) || i != expression.size()) {
        states_.clear();
        classes_.clear();
        return false;
    }
    Patch(whole.outs, Add(Op::Match));
    start_ = whole.start;
    return true;
}

bool SearchExpression::ParseAlternatives(const std::string& e, std::size_t& i, int depth,
                                         Fragment& out)
{
    if (!ParseSequence(e, i, depth, out))
        return false;
    while (i < e.size() && e[i] == '|') {
        ++i;
        Fragment other;
        if (!ParseSequence(e, i, depth, other))
            return false;
        // Each further alternative puts a new split in front: for "a|b|c" the second split leads
        // to the first one and to c. The exits of both sides are merged, so what follows is joined
        // to either.
        const int split = Add(Op::Split);
        states_[static_cast<std::size_t>(split)].next = out.start;
        states_[static_cast<std::size_t>(split)].alt = other.start;
        out.start = split;
        out.outs.insert(out.outs.end(), other.outs.begin(), other.outs.end());
    }
    return true;
}

bool SearchExpression::ParseSequence(const std::string& e, std::size_t& i, int depth, Fragment& out)
{
    // An empty sequence matches the empty text.
    const int empty = Add(Op::Jump);
    out = {empty, {empty * 2}};
    while (i < e.size() && e[i] != '|' && e[i] != ')') {
        if (e[i] == '*' || e[i] == '+')
            return false; // a repetition of nothing
        Fragment atom;
        if (!ParseAtom(e, i, depth, atom))
            return false;
        if (i < e.size() && (e[i] == '*' || e[i] == '+')) {
            const bool star = e[i] == '*';
            ++i;
            // "a**" is refused, while "(a*)*" is accepted because the group is an atom of its own.
            if (i < e.size() && (e[i] == '*' || e[i] == '+'))
                return false;
            const int split = Add(Op::Split);
            states_[static_cast<std::size_t>(split)].next = atom.start;
            // The atom's exits lead back to the split, which either enters the atom again or
            // leaves through `alt`. A "*" starts at the split and can skip the atom; a "+" starts
            // at the atom and so passes it at least once.
            Patch(atom.outs, split);
            atom = {star ? split : atom.start, {split * 2 + 1}};
        }
        Patch(out.outs, atom.start);
        out.outs = std::move(atom.outs);
    }
    return true;
}

bool SearchExpression::ParseAtom(const std::string& e, std::size_t& i, int depth, Fragment& out)
{
    const char c = e[i];
    switch (c) {
    case '?': {
        ++i;
        const int s = Add(Op::Any);
        out = {s, {s * 2}};
        return true;
    }
    case '(': {
        if (depth >= kMaxDepth)
            return false;
        ++i;
        // Must be tested before ParseAlternatives, which would read "()" as an empty sequence and
        // let it match the empty text. The empty set added here accepts no byte, so the path ends
        // there.
        if (i < e.size() && e[i] == ')') {
            // An empty group (an empty bus list) matches nothing.
            ++i;
            classes_.emplace_back();
            const int s = Add(Op::Class, static_cast<unsigned>(classes_.size() - 1));
            out = {s, {s * 2}};
            return true;
        }
        if (!ParseAlternatives(e, i, depth + 1, out) || i >= e.size() || e[i] != ')')
            return false;
        ++i;
        return true;
    }
    case '[':
        return ParseClass(e, i, out);
    case '\\': {
        if (i + 1 >= e.size())
            return false;
        const int s = Add(Op::Char, Fold(e[i + 1]));
        i += 2;
        out = {s, {s * 2}};
        return true;
    }
    case '{':
    case '}':
        return false; // attribute conditions are not supported
    default: {
        ++i;
        const int s = Add(Op::Char, Fold(c));
        out = {s, {s * 2}};
        return true;
    }
    }
}

bool SearchExpression::ParseClass(const std::string& e, std::size_t& i, Fragment& out)
{
    const std::size_t close = e.find(']', i + 1);
    if (close == std::string::npos)
        return false;
    std::string body = e.substr(i + 1, close - i - 1);
    i = close + 1;
    bool negate = false;
    if (!body.empty() && body[0] == '^') {
        negate = true;
        body.erase(0, 1);
    }
    std::bitset<256> set;
    for (std::size_t k = 0; k < body.size(); ++k) {
        unsigned char from = static_cast<unsigned char>(body[k]);
        if (from == '\\' && k + 1 < body.size())
            from = static_cast<unsigned char>(body[++k]);
        unsigned char to = from;
        // In "a-c" the range takes three characters and k moves to the last. A "-" at the end of
        // the list has nothing after it and counts as itself.
        if (k + 2 < body.size() && body[k + 1] == '-') {
            to = static_cast<unsigned char>(body[k + 2]);
            k += 2;
        }
        // The counter is wider than a byte so that a range ending at 255 terminates. Both cases
        // are set because Matches tests the unfolded byte against the set.
        for (unsigned v = from; v <= to; ++v) {
            set.set(v);
            set.set(static_cast<unsigned char>(std::tolower(static_cast<int>(v))));
            set.set(static_cast<unsigned char>(std::toupper(static_cast<int>(v))));
        }
    }
    // Flipping after both cases are in makes "[^a]" exclude "A" as well.
    if (negate)
        set.flip();
    classes_.push_back(set);
    const int s = Add(Op::Class, static_cast<unsigned>(classes_.size() - 1));
    out = {s, {s * 2}};
    return true;
}

void SearchExpression::AddReachable(int state, std::vector<int>& list, std::vector<unsigned>& mark,
                                    unsigned generation, std::vector<int>& stack) const
{
    stack.assign(1, state);
    while (!stack.empty()) {
        const int s = stack.back();
        stack.pop_back();
        // The mark keeps a state from being listed twice and also ends loops that read nothing, as
        // in "(a*)*".
        if (s < 0 || mark[static_cast<std::size_t>(s)] == generation)
            continue;
        mark[static_cast<std::size_t>(s)] = generation;
        const State& st = states_[static_cast<std::size_t>(s)];
        if (st.op == Op::Split) {
            stack.push_back(st.alt);
            stack.push_back(st.next);
        } else if (st.op == Op::Jump) {
            stack.push_back(st.next);
        } else {
            list.push_back(s);
        }
    }
}

bool SearchExpression::Matches(const std::string& name) const
{
    if (start_ < 0)
        return false;
    // Marks start at 0 and generations at 1, so no state counts as visited. Raising the generation
    // for each character resets all marks without rewriting the vector.
    std::vector<unsigned> mark(states_.size(), 0);
    std::vector<int> current, following, stack;
    unsigned generation = 1;
    AddReachable(start_, current, mark, generation, stack);
    for (const char c : name) {
        ++generation;
        following.clear();
        const unsigned folded = Fold(c);
        const unsigned byte = static_cast<unsigned char>(c);
        for (int s : current) {
            const State& st = states_[static_cast<std::size_t>(s)];
            // A Match state takes no character, so it drops out when the name goes on; only one
            // reached after the last character counts.
            const bool takes = (st.op == Op::Char && st.arg == folded) || st.op == Op::Any ||
                               (st.op == Op::Class && classes_[st.arg].test(byte));
            if (takes)
                AddReachable(st.next, following, mark, generation, stack);
        }
        current.swap(following);
        if (current.empty())
            return false;
    }
    for (int s : current)
        if (states_[static_cast<std::size_t>(s)].op == Op::Match)
            return true;
    return false;
}

} // namespace Vyr::Visa
