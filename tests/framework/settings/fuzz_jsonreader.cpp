// Fuzzes the JSON store's reader and what it writes. A document that loads must be
// written as JSON that loads again and writes the same; the same holds after the input
// is stored as a text and as a number, which the store refuses when JSON cannot hold it.
#include "framework/settings/JsonProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Written text of the store that must load again and write the same; aborts otherwise.
void CheckRoundTrip(Vyr::JsonProtocol& store)
{
    const std::string written = store.ToString();
    std::istringstream in(written);
    Vyr::JsonProtocol again;
    std::string error;
    if (!again.TryRead(in, error) || again.ToString() != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        Vyr::JsonProtocol store;
        std::istringstream in(text);
        std::string error;
        if (store.TryRead(in, error))
            CheckRoundTrip(store);
    }

    Vyr::JsonProtocol store;
    store.SetString("Text", text);
    double number = 0;
    std::memcpy(&number, data, size < sizeof number ? size : sizeof number);
    store.SetDouble("Number", number);
    store.SetFloatVector("Floats", {static_cast<float>(number), 1.0f});
    // Keys from the input, without the path syntax that addresses arrays and objects.
    std::string key = "K";
    for (char c : text.substr(0, 32))
        if (c != '.' && c != '[' && c != ']')
            key += c;
    store.SetInt(key, 1);
    CheckRoundTrip(store);
    return 0;
}
