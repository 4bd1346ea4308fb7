// A VISA search expression compiled for matching resource names: "?" any character,
// "*" and "+" none-or-more and one-or-more of what precedes, "|" alternatives, "()"
// groups (an empty group matches nothing), "[...]" and "[^...]" character lists, "\"
// quotes the next character; letters compare without case. Matching runs the compiled
// automaton over the name without recursion, so its stack use does not grow with the
// name: a resource name of any length is matched in time linear in its length.
//
//     Vyr::Visa::SearchExpression e;
//     if (e.Compile("(ASRL|TCPIP)?*INSTR"))
//         bool found = e.Matches("ASRL1::INSTR"); // true
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace Vyr::Visa {

class SearchExpression
{
public:
    /// False for an expression that cannot be read (unbalanced groups or lists, a
    /// repetition of nothing, a trailing "\", attribute conditions in "{}", groups nested
    /// deeper than 64). A failed compile leaves an expression that matches nothing.
    bool Compile(const std::string& expression);
    /// Whether the whole name matches.
    bool Matches(const std::string& name) const;

private:
    enum class Op : std::uint8_t
    {
        Char,  // the folded character `arg`
        Any,   // any character
        Class, // a character of classes_[arg]
        Split, // go on at `next` and at `alt`
        Jump,  // go on at `next`
        Match,
    };
    struct State
    {
        Op op;
        unsigned arg;
        int next;
        int alt;
    };
    /// A piece of the automaton under construction: its start and the states whose
    /// `next` (or, for a split's second way, `alt`) are still open.
    struct Fragment
    {
        int start;
        std::vector<int> outs; // index * 2, +1 for the `alt` of a split
    };

    int Add(Op op, unsigned arg = 0);
    void Patch(const std::vector<int>& outs, int target);
    bool ParseAlternatives(const std::string& e, std::size_t& i, int depth, Fragment& out);
    bool ParseSequence(const std::string& e, std::size_t& i, int depth, Fragment& out);
    bool ParseAtom(const std::string& e, std::size_t& i, int depth, Fragment& out);
    bool ParseClass(const std::string& e, std::size_t& i, Fragment& out);
    /// Adds a state and every state reachable from it without reading (no recursion).
    void AddReachable(int state, std::vector<int>& list, std::vector<unsigned>& mark,
                      unsigned generation, std::vector<int>& stack) const;

    std::vector<State> states_;
    std::vector<std::bitset<256>> classes_;
    int start_ = -1;
};

} // namespace Vyr::Visa
