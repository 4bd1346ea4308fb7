// The line settings of one serial port (baud, parity, data bits, stop bits, flow
// control), stored per port in the user's registry under "Software", "Vyr Solutions",
// "Visa" and the port's key, as texts such as "  9600", "Even", "7", "2", "Rts/Cts".
// The session applies them when it opens or identifies a serial resource; this system
// only reads them.
#pragma once

#include "platform/visa/visa.h"

#include <cstdint>
#include <map>
#include <string>

namespace Vyr {

class SerialSettings
{
public:
    /// Reads the port's stored values (each missing one keeps its default).
    explicit SerialSettings(const std::string& portKey);

    /// Whether the port's key exists (nothing is created).
    bool Exists() const;
    /// Writes the five texts, creating the key; true when all were written.
    bool Save() const;
    /// Deletes the port's key.
    bool Remove() const;

    /// Sets baud, data bits, stop bits, parity and flow control, then end-out on the
    /// termination character and send-end, on an open VISA session (no status examined).
    void Apply(ViSession session) const;

    /// The VISA value of a stored text. Matched exactly, else with blanks trimmed on both
    /// sides ("9600" is 9600); a text in neither form selects the default's value.
    std::int32_t BaudValue() const { return Lookup(baudTable, baud, DefaultBaud); }
    std::int32_t ParityValue() const { return Lookup(parityTable, parity, DefaultParity); }
    std::int32_t DataBitsValue() const { return Lookup(dataBitsTable, dataBits, DefaultDataBits); }
    std::int32_t StopBitsValue() const { return Lookup(stopBitsTable, stopBits, DefaultStopBits); }
    std::int32_t FlowControlValue() const
    {
        return Lookup(flowControlTable, flowControl, DefaultFlowControl);
    }

    static const char* const DefaultBaud;
    static const char* const DefaultParity;
    static const char* const DefaultDataBits;
    static const char* const DefaultStopBits;
    static const char* const DefaultFlowControl;

    std::string portKey;
    std::string baud = DefaultBaud;
    std::string parity = DefaultParity;
    std::string dataBits = DefaultDataBits;
    std::string stopBits = DefaultStopBits;
    std::string flowControl = DefaultFlowControl;

private:
    using Table = std::map<std::string, std::int32_t>;
    static std::int32_t Lookup(const Table& table, const std::string& text, const char* def);

    Table baudTable;
    Table parityTable;
    Table dataBitsTable;
    Table stopBitsTable;
    Table flowControlTable;
};

} // namespace Vyr
