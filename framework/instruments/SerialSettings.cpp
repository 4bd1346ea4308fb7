/*
 * Carries the line settings of a serial port from registry texts to VISA attributes. The
 * constructor lays the stored texts over the defaults, Lookup translates each text through a table
 * of known choices, and Apply hands the results to an open session. ConfigureSerial joins these
 * steps for the resource being opened, and leaves the session's attributes alone when the port has
 * no stored key.
 */
#include "framework/instruments/SerialSettings.h"

#include "framework/core/Registry.h"
#include "framework/core/StringUtil.h"
#include "framework/instruments/ResourceRecord.h"
#include "framework/instruments/VisaScpi.h"

namespace Vyr {

// Padded to six characters because it has to equal a baudTable key exactly: Lookup ends in
// table.at(def), which throws std::out_of_range for a default that is not a key. The same holds
// for the other four defaults and their tables.
const char* const SerialSettings::DefaultBaud = "  9600";
const char* const SerialSettings::DefaultParity = "None";
const char* const SerialSettings::DefaultDataBits = "8";
const char* const SerialSettings::DefaultStopBits = "1";
const char* const SerialSettings::DefaultFlowControl = "None";

namespace {
const char* const Product = "Visa";
const char* const Company = "Vyr Solutions";
} // namespace

SerialSettings::SerialSettings(const std::string& portKey)
    : portKey(portKey), baudTable{{"   110", 110},    {"   300", 300},   {"   600", 600},
                                  {"  1200", 1200},   {"  2400", 2400},  {"  4800", 4800},
                                  {"  9600", 9600},   {" 14400", 14400}, {" 19200", 19200},
                                  {" 38400", 38400},  {" 57600", 57600}, {"115200", 115200},
                                  {"128000", 128000}, {"256000", 256000}},
      parityTable{{"None", VI_ASRL_PAR_NONE},
                  {"Odd", VI_ASRL_PAR_ODD},
                  {"Even", VI_ASRL_PAR_EVEN},
                  {"Mark", VI_ASRL_PAR_MARK},
                  {"Space", VI_ASRL_PAR_SPACE}},
      dataBitsTable{{"7", 7}, {"8", 8}}, stopBitsTable{{"1", VI_ASRL_STOP_ONE},
                                                       {"1.5", VI_ASRL_STOP_ONE5},
                                                       {"2", VI_ASRL_STOP_TWO}},
      flowControlTable{{"None", VI_ASRL_FLOW_NONE},
                       {"Xon/Xoff", VI_ASRL_FLOW_XON_XOFF},
                       {"Rts/Cts", VI_ASRL_FLOW_RTS_CTS},
                       {"Dtr/Dsr", VI_ASRL_FLOW_DTR_DSR}}
{
    if (portKey.empty())
        return;
    UserRegistry registry(Product, Company);
    // A missing key ends the constructor with the in-class defaults in place, the same result as
    // for an empty portKey.
    if (!registry.Open(portKey, false))
        return;
    baud = registry.ReadString("Baud", DefaultBaud);
    parity = registry.ReadString("Parity", DefaultParity);
    dataBits = registry.ReadString("Data Bits", DefaultDataBits);
    stopBits = registry.ReadString("Stop Bits", DefaultStopBits);
    flowControl = registry.ReadString("Flow Control", DefaultFlowControl);
}

bool SerialSettings::Exists() const
{
    // An empty key would name the product key itself.
    if (portKey.empty())
        return false;
    UserRegistry registry(Product, Company);
    return registry.Open(portKey, false);
}

bool SerialSettings::Save() const
{
    if (portKey.empty())
        return false;
    UserRegistry registry(Product, Company);
    if (!registry.Open(portKey, true))
        return false;
    bool ok = registry.WriteString("Baud", baud);
    // The write stands before "&& ok" so that short-circuiting cannot skip it: after one failed
    // text the remaining ones are still written, and the result stays false.
    ok = registry.WriteString("Parity", parity) && ok;
    ok = registry.WriteString("Data Bits", dataBits) && ok;
    ok = registry.WriteString("Stop Bits", stopBits) && ok;
    ok = registry.WriteString("Flow Control", flowControl) && ok;
    return ok;
}

bool SerialSettings::Remove() const
{
    if (portKey.empty())
        return false;
    UserRegistry registry(Product, Company);
    return registry.DeleteKey(portKey);
}

std::int32_t SerialSettings::Lookup(const Table& table, const std::string& text, const char* def)
{
    auto it = table.find(text);
    if (it != table.end())
        return it->second;
    // Reached when the padding differs: "19200" is not the key " 19200", but both trim to "19200"
    // and give 19200. Letter case still counts, so "even" finds no parity and falls through to the
    // value of "None".
    const std::string trimmed = Trim(text);
    for (const auto& entry : table)
        if (Trim(entry.first) == trimmed)
            return entry.second;
    return table.at(def);
}

void SerialSettings::Apply(ViSession session) const
{
    viSetAttribute(session, VI_ATTR_ASRL_BAUD, static_cast<ViUInt32>(BaudValue()));
    viSetAttribute(session, VI_ATTR_ASRL_DATA_BITS, static_cast<ViUInt32>(DataBitsValue()));
    viSetAttribute(session, VI_ATTR_ASRL_STOP_BITS, static_cast<ViUInt32>(StopBitsValue()));
    viSetAttribute(session, VI_ATTR_ASRL_PARITY, static_cast<ViUInt32>(ParityValue()));
    viSetAttribute(session, VI_ATTR_ASRL_FLOW_CNTRL, static_cast<ViUInt32>(FlowControlValue()));
    // Ends each write with the session's termination character, which Open sets to a line feed
    // after this call.
    viSetAttribute(session, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR);
    viSetAttribute(session, VI_ATTR_SEND_END_EN, VI_TRUE);
}

bool VisaScpi::ConfigureSerial(const ResourceRecord& record)
{
    const SerialSettings settings(record.InterfaceName());
    const bool found = settings.Exists();
    // Without a key, settings holds plain defaults; they are not applied, and the false result
    // tells the caller so.
    if (found)
        settings.Apply(session);
    return found;
}

} // namespace Vyr
