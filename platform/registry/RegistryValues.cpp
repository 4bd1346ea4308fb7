/*
 * Converts between a key's value file and a list of entries. Reading parses line by line with a
 * forward-moving cursor, and a line that does not parse stays in the list as raw text, so a
 * rewrite puts it back. Writing picks a readable form when that restores exactly the same bytes,
 * builds the complete text in memory and then replaces the file. No lock is taken here, so callers
 * must hold the store's lock from a read to the write that follows.
 */
#include "platform/registry/RegistryValues.h"

#include "platform/Descriptor.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vyr::Platform::Registry {

const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

const char* const valuesFile = ".values";

// A newline inside a value must not reach the file as such, since ReadValues cuts lines there; it
// goes out as \x0A. Bytes from 0x80 up are written unchanged, so UTF-8 text stays readable.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0x0F];
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

std::string HexBytes(const std::string& data)
{
    static const char lower[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0)
            out += ',';
        const auto c = static_cast<unsigned char>(data[i]);
        out += lower[c >> 4];
        out += lower[c & 0x0F];
    }
    return out;
}

// Runs from the last byte to the first, because the data is little-endian and numbers are read
// from the high end: bytes 08 00 00 00 give "00000008".
std::string FixedHex(const std::string& data)
{
    static const char lower[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = data.size(); i-- > 0;) {
        const auto c = static_cast<unsigned char>(data[i]);
        out += lower[c >> 4];
        out += lower[c & 0x0F];
    }
    return out;
}

// Strings of a multi-string, when its data is exactly non-empty strings each ended by a
// NUL and a final NUL.
bool SplitMulti(const std::string& data, std::vector<std::string>* parts)
{
    if (data.empty() || data.back() != '\0')
        return false;
    // For a NUL bc NUL NUL, body loses the final NUL and the loop cuts out "a" and "bc". A lone
    // NUL is an empty list. An empty string inside body is refused, so that such data is written
    // as hex instead.
    const std::string body = data.substr(0, data.size() - 1);
    if (body.empty())
        return true;
    if (body.back() != '\0')
        return false;
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = body.find('\0', start);
        if (end == start)
            return false;
        parts->push_back(body.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

std::string FormatData(ValueType type, const std::string& data)
{
    // A case that breaks out has data its readable form could not restore, such as a string
    // without its NUL or a dword of three bytes. The hex form below keeps both type and bytes:
    // type 1 with bytes 41 42 becomes hex(1):41,42.
    switch (type) {
    case TypeString:
    case TypeExpandString:
        if (!data.empty() && data.back() == '\0') {
            const std::string text = Quote(data.substr(0, data.size() - 1));
            return type == TypeString ? text : "expand_sz:" + text;
        }
        break;
    case TypeMultiString: {
        std::vector<std::string> parts;
        if (SplitMulti(data, &parts)) {
            std::string out = "multi_sz:";
            for (std::size_t i = 0; i < parts.size(); ++i)
                out += (i > 0 ? "," : "") + Quote(parts[i]);
            return out;
        }
        break;
    }
    case TypeDword:
        if (data.size() == 4)
            return "dword:" + FixedHex(data);
        break;
    case TypeQword:
        if (data.size() == 8)
            return "qword:" + FixedHex(data);
        break;
    case TypeBinary:
        return "hex:" + HexBytes(data);
    default:
        break;
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
    return prefix + HexBytes(data);
}

// Cursor over one line; p moves forward and does not pass s.size(). It keeps a reference, so the
// text must outlive it.
class Reader
{
public:
    explicit Reader(const std::string& text) : s(text) {}
    void Blanks()
    {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t'))
            ++p;
    }
    // Consumes nothing unless the whole word matches, so ParseValueLine can try one form after
    // another.
    bool Take(const char* word)
    {
        const std::size_t n = std::strlen(word);
        if (s.compare(p, n, word) != 0)
            return false;
        p += n;
        return true;
    }
    bool Quoted(std::string* out)
    {
        if (p >= s.size() || s[p] != '"')
            return false;
        ++p;
        out->clear();
        while (p < s.size() && s[p] != '"') {
            char c = s[p++];
            if (c == '\\') {
                if (p >= s.size())
                    return false;
                c = s[p++];
                if (c == 'x') {
                    if (p + 1 >= s.size() || HexValue(s[p]) < 0 || HexValue(s[p + 1]) < 0)
                        return false;
                    c = static_cast<char>(HexValue(s[p]) * 16 + HexValue(s[p + 1]));
                    p += 2;
                } else if (c == 'n') {
                    c = '\n';
                } else if (c == 't') {
                    c = '\t';
                } else if (c == 'r') {
                    c = '\r';
                } else if (c == '0') {
                    c = '\0';
                }
            }
            *out += c;
        }
        if (p >= s.size())
            return false;
        ++p;
        return true;
    }
    bool HexList(std::string* out)
    {
        out->clear();
        Blanks();
        if (AtEnd())
            return true;
        for (;;) {
            Blanks();
            if (p + 1 >= s.size() || HexValue(s[p]) < 0 || HexValue(s[p + 1]) < 0)
                return false;
            *out += static_cast<char>(HexValue(s[p]) * 16 + HexValue(s[p + 1]));
            p += 2;
            Blanks();
            if (AtEnd())
                return true;
            if (s[p] != ',')
                return false;
            // After a comma the loop demands another byte, so "41," is refused.
            ++p;
        }
    }
    bool Number(std::size_t bytes, std::string* out)
    {
        Blanks();
        std::uint64_t v = 0;
        std::size_t digits = 0;
        // Stops after two digits per byte, so v cannot overflow; a surplus digit stays unread and
        // makes ParseValueLine refuse the line. Fewer digits will do: "dword:8" gives v = 8,
        // stored low byte first as 08 00 00 00.
        while (p < s.size() && HexValue(s[p]) >= 0 && digits < 2 * bytes) {
            v = v * 16 + static_cast<std::uint64_t>(HexValue(s[p++]));
            ++digits;
        }
        if (digits == 0)
            return false;
        out->clear();
        for (std::size_t i = 0; i < bytes; ++i)
            *out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return true;
    }
    bool AtEnd()
    {
        Blanks();
        return p >= s.size() || s[p] == '\r';
    }
    std::size_t Position() const { return p; }

private:
    const std::string& s;
    std::size_t p = 0;
};

// On failure e may be half filled, so the result must be checked before its name, type or data is
// used.
bool ParseValueLine(const std::string& line, Entry* e)
{
    Reader r(line);
    r.Blanks();
    if (!r.Quoted(&e->name))
        return false;
    r.Blanks();
    if (!r.Take("="))
        return false;
    r.Blanks();
    std::string text;
    if (r.Quoted(&text)) {
        e->type = TypeString;
        e->data = text + '\0';
    } else if (r.Take("expand_sz:")) {
        r.Blanks();
        if (!r.Quoted(&text))
            return false;
        e->type = TypeExpandString;
        e->data = text + '\0';
    } else if (r.Take("multi_sz:")) {
        e->type = TypeMultiString;
        e->data.clear();
        r.Blanks();
        // "a","bc" appends a NUL, then bc NUL, and the NUL added after the loop closes the list.
        // Without strings that last NUL is the whole data, which SplitMulti reads as an empty
        // list.
        while (!r.AtEnd()) {
            if (!r.Quoted(&text))
                return false;
            e->data += text + '\0';
            r.Blanks();
            if (!r.AtEnd() && !r.Take(","))
                return false;
            r.Blanks();
        }
        e->data += '\0';
    } else if (r.Take("dword:")) {
        e->type = TypeDword;
        if (!r.Number(4, &e->data))
            return false;
    } else if (r.Take("qword:")) {
        e->type = TypeQword;
        if (!r.Number(8, &e->data))
            return false;
    } else if (r.Take("hex:")) {
        e->type = TypeBinary;
        if (!r.HexList(&e->data))
            return false;
    } else if (r.Take("hex(")) {
        // The type is written in hex, so hex(b) means type 11. Number delivers it as four bytes,
        // low first, and the loop joins them; the unsigned char cast keeps a byte such as 0x80
        // from being sign-extended.
        std::string number;
        if (!r.Number(4, &number) || !r.Take("):"))
            return false;
        std::uint32_t t = 0;
        for (std::size_t i = 0; i < 4; ++i)
            t |= static_cast<std::uint32_t>(static_cast<unsigned char>(number[i])) << (8 * i);
        e->type = static_cast<ValueType>(t);
        if (!r.HexList(&e->data))
            return false;
    } else {
        return false;
    }
    // Leftover text refuses the whole line, which then survives as raw text instead of losing its
    // tail at the next write.
    return r.AtEnd();
}

} // namespace

std::vector<Entry> ReadValues(const std::string& directory)
{
    std::vector<Entry> entries;
    FILE* f = std::fopen((directory + "/" + valuesFile).c_str(), "rb");
    if (f == nullptr)
        return entries;
    std::string content;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        content.append(buffer, n);
    std::fclose(f);
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        Entry e;
        e.raw = line;
        std::size_t first = line.find_first_not_of(" \t");
        const bool comment = first == std::string::npos || line[first] == ';' || line[first] == '#';
        if (!comment && ParseValueLine(line, &e))
            e.isValue = true;
        // Empty lines are dropped here, so a rewrite removes them from the file.
        if (e.isValue || !line.empty())
            entries.push_back(e);
    }
    return entries;
}

bool WriteValues(const std::string& directory, const std::string& keyPath,
                 const std::vector<Entry>& entries)
{
    std::string content;
    // A first line that is not a value counts as the heading, so repeated rewrites do not stack up
    // new ones.
    const bool hasHeader = !entries.empty() && !entries[0].isValue;
    if (!hasHeader)
        content += "; values of " + keyPath + "\n";
    for (const auto& e : entries)
        content += (e.isValue ? Quote(e.name) + "=" + FormatData(e.type, e.data) : e.raw) + "\n";

    static std::atomic<unsigned> counter{0};
    // Process id and counter keep two writers from sharing a temporary file. It lies in the key's
    // own directory because rename does not work across file systems.
    const std::string temp = directory + "/" + valuesFile + ".tmp-" + std::to_string(::getpid()) +
                             "-" + std::to_string(counter++);
    Platform::Descriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.Valid())
        return false;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd.Get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fd.Reset();
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so that after a crash the final name does not refer to data that
    // had not reached the disk.
    const bool synced = ::fsync(fd.Get()) == 0;
    fd.Reset();
    if (!synced || ::rename(temp.c_str(), (directory + "/" + valuesFile).c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace Vyr::Platform::Registry
