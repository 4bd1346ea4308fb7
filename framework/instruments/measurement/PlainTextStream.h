// The text stream the measurement drivers build their command lines in: the classic C
// locale and the C library's own exponent form (a sign and at least two digits, "5e+07",
// "1e-07"), which is how these instruments' commands print their numbers. The framework's
// TextStream writes three exponent digits and is not used for them.
//
//     Vyr::PlainTextStream s;
//     s << "FREQ " << 50e6;     // "FREQ 5e+07" (the stream's default 6 digits)
#pragma once

#include <locale>
#include <sstream>

namespace Vyr {

class PlainTextStream : public std::ostringstream
{
public:
    PlainTextStream() { imbue(std::locale::classic()); }

    /// Empties the text; precision and flags stay as they are.
    void Restart() { str(std::string()); }
};

} // namespace Vyr
