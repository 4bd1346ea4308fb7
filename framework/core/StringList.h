// String lists: `StringList`, the everyday list of texts (split replies, string-list
// settings, registry names), and `StringVector`, the same over a contiguous array with
// an exact-match search. Both own their items: copies go in and copies come out.
// Both load text files line by line and report progress (OnProgress, percent) and the
// end (OnComplete, code 0) through their own outputs, created unconnected and direct.
//
// Used by one thread at a time; no lock is taken. The events are raised on the loading
// thread (an output given a synchroniser by its owner delivers elsewhere).
#pragma once

#include "framework/core/Events.h"

#include <cstddef>
#include <list>
#include <string>
#include <vector>

namespace Vyr {

class StringList
{
public:
    /// The one-byte text 0x03 that string-list settings are joined with.
    static const std::string DefaultSeparator;

    StringList() = default;

    std::size_t Count() const { return items.size(); }
    void Append(const std::string& item) { items.push_back(item); }
    /// Removes and returns the first item; "" when the list is empty.
    std::string PopFront();
    /// The item at a zero-based index; "" when index is not below Count.
    std::string At(std::size_t index) const;
    /// Nothing when index is not below Count.
    void RemoveAt(std::size_t index);
    void Clear() { items.clear(); }
    /// The first item equal to key without regard to ASCII case over the length of the
    /// shorter of the two ("FREQ" finds "FREQUENCY" and the other way round); -1 if none.
    int IndexOf(const std::string& key) const;
    /// Every item followed by the separator (so "a,b," for a, b and ","); "" when empty.
    std::string Join(const std::string& separator) const;
    std::string JoinDefault() const { return Join(DefaultSeparator); }
    /// Replaces the items by the pieces of text between separators, empty pieces
    /// included; always at least one item. An empty separator gives the whole text.
    void Split(const std::string& text, const std::string& separator);
    void SplitDefault(const std::string& text) { Split(text, DefaultSeparator); }
    /// Appends the maximal runs of bytes of text (up to its first NUL) that are not in
    /// delimiters; no empty tokens; the list is not cleared. Returns the new Count.
    std::size_t Tokenize(const std::string& text, const char* delimiters);

    /// Replaces the items by the lines of a text file (line feeds dropped, and a carriage
    /// return before one); a file ending in a line feed, or an empty file, gives a last
    /// empty item. Raises OnProgress whenever the integer percentage of bytes read
    /// changes and 100 at the end (not for an empty file), then OnComplete with 0.
    /// False, with the items untouched and no event, when the file cannot be opened.
    bool LoadFromFile(const std::string& path);
    /// Writes the items back to back (Join with ""), truncating the file, then raises
    /// OnComplete with 0; false, with no event, when it cannot be opened.
    bool SaveToFile(const std::string& path);
    /// Writes every item and a line feed; silent when the file cannot be opened.
    void SaveLinesToFile(const std::string& path) const;
    /// True when the file opens for reading.
    static bool FileExists(const std::string& path);

    using const_iterator = std::list<std::string>::const_iterator;
    const_iterator begin() const { return items.begin(); }
    const_iterator end() const { return items.end(); }

private:
    std::list<std::string> items;

public:
    Plexcast::EventHandler<ProcessProgressEvent> OnProgress;
    Plexcast::EventHandler<ProcessCompletionEvent> OnComplete;
};

class StringVector
{
public:
    StringVector() = default;

    std::size_t Count() const { return items.size(); }
    void Append(const std::string& item) { items.push_back(item); }
    /// Throws std::out_of_range when index is not below Count.
    std::string At(std::size_t index) const { return items.at(index); }
    void Clear() { items.clear(); }
    /// The first item exactly equal to text; -1 if none.
    int IndexOf(const std::string& text) const;
    /// As StringList::LoadFromFile.
    bool LoadFromFile(const std::string& path);
    static bool FileExists(const std::string& path) { return StringList::FileExists(path); }

    using const_iterator = std::vector<std::string>::const_iterator;
    const_iterator begin() const { return items.begin(); }
    const_iterator end() const { return items.end(); }

private:
    std::vector<std::string> items;

public:
    Plexcast::EventHandler<ProcessProgressEvent> OnProgress;
    Plexcast::EventHandler<ProcessCompletionEvent> OnComplete;
};

} // namespace Vyr
