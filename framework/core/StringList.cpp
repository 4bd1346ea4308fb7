/*
 * Holds strings in two containers, and loads, saves, splits, joins and searches them. Both
 * LoadFromFile methods pass their items and event handlers to one loader, which fires progress
 * while reading and completion at the end. Split replaces the content, whereas Tokenize adds to
 * it.
 */
#include "framework/core/StringList.h"

#include "framework/core/FilePath.h"
#include "framework/core/StringUtil.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace Vyr {

namespace {

// The loader both containers share; `items` is cleared only once the file is open.
template <typename Items>
bool LoadLines(const std::string& path, Items& items,
               Plexcast::EventHandler<ProcessProgressEvent>& onProgress,
               Plexcast::EventHandler<ProcessCompletionEvent>& onComplete)
{
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return false;
    const std::uint64_t size = FileSize(path);
    items.clear();
    std::uint64_t total = 0;
    // Starting at -1 lets 0 percent be reported too; after that an event is fired only when the
    // number changes.
    int last = -1;
    std::string line;
    while (in.good()) {
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Line ends are not counted, so the sum can stay below the file size. "a\nb\n" is 4 bytes
        // and reports 25, then 50, which is why 100 is fired after the loop. Its closing line
        // break also yields a last, empty item.
        total += line.size();
        items.push_back(line);
        if (size != 0) {
            const int percent = static_cast<int>(total * 100 / size);
            if (percent != last) {
                onProgress.Fire(ProcessProgressEvent(percent));
                last = percent;
            }
        }
    }
    if (size != 0)
        onProgress.Fire(ProcessProgressEvent(100));
    onComplete.Fire(ProcessCompletionEvent(0));
    return true;
}

} // namespace

const std::string StringList::DefaultSeparator(1, '\x03');

std::string StringList::PopFront()
{
    if (items.empty())
        return std::string();
    std::string first = std::move(items.front());
    items.pop_front();
    return first;
}

std::string StringList::At(std::size_t index) const
{
    if (index >= items.size())
        return std::string();
    return *std::next(items.begin(), static_cast<std::ptrdiff_t>(index));
}

void StringList::RemoveAt(std::size_t index)
{
    if (index < items.size())
        items.erase(std::next(items.begin(), static_cast<std::ptrdiff_t>(index)));
}

// A match is whatever ComparePrefixNoCase reports as 0, while StringVector::IndexOf wants exact
// equality.
int StringList::IndexOf(const std::string& key) const
{
    int index = 0;
    for (const auto& item : items) {
        if (ComparePrefixNoCase(item, key) == 0)
            return index;
        ++index;
    }
    return -1;
}

// The separator follows the last item too: "a" and "b" with "," give "a,b,", which Split turns
// into three items, the last one empty.
std::string StringList::Join(const std::string& separator) const
{
    std::string out;
    for (const auto& item : items) {
        out += item;
        out += separator;
    }
    return out;
}

void StringList::Split(const std::string& text, const std::string& separator)
{
    items.clear();
    // An empty separator would be found at pos again and again without moving on, so the loop
    // would never end.
    if (separator.empty()) {
        items.push_back(text);
        return;
    }
    std::size_t pos = 0;
    for (std::size_t hit = text.find(separator); hit != std::string::npos;
         hit = text.find(separator, pos)) {
        items.push_back(text.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
    items.push_back(text.substr(pos));
}

// Runs of delimiters count as one, so "a,,b" gives two tokens where Split gives three items. The
// result is the size of the whole list, including items held before the call.
std::size_t StringList::Tokenize(const std::string& text, const char* delimiters)
{
    if (delimiters == nullptr)
        delimiters = "";
    // strtok_r: the C library's strtok keeps its position process-wide.
    std::string copy(text.c_str());
    char* state = nullptr;
    for (char* token = strtok_r(&copy[0], delimiters, &state); token != nullptr;
         token = strtok_r(nullptr, delimiters, &state)) {
        items.emplace_back(token);
    }
    return items.size();
}

bool StringList::LoadFromFile(const std::string& path)
{
    return LoadLines(path, items, OnProgress, OnComplete);
}

bool StringList::SaveToFile(const std::string& path)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open())
        return false;
    // Items are written back to back with nothing between them; SaveLinesToFile is the one that
    // adds line breaks.
    out << Join(std::string());
    out.close();
    OnComplete.Fire(ProcessCompletionEvent(0));
    return true;
}

void StringList::SaveLinesToFile(const std::string& path) const
{
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open())
        return;
    for (const auto& item : items)
        out << item << '\n' << std::flush;
}

bool StringList::FileExists(const std::string& path)
{
    std::ifstream in(path);
    return in.is_open();
}

bool StringVector::LoadFromFile(const std::string& path)
{
    return LoadLines(path, items, OnProgress, OnComplete);
}

int StringVector::IndexOf(const std::string& text) const
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == text)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace Vyr
