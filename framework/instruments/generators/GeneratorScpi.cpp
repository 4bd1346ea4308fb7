/*
 * Implements the helpers that the generator drivers use around their sends and queries: code
 * tables, unit conversion, limiting, engineering-form numbers, reply parsing and image results.
 * They keep no generator state of their own. The two tables are built once and then shared by
 * every caller.
 */
#include "framework/instruments/generators/GeneratorScpi.h"

#include "framework/core/TextNumber.h"
#include "framework/instruments/Amplitude.h"
#include "framework/instruments/generators/EngineeringCommandText.h"

#include <cmath>

namespace Vyr {

const CodeTable& GeneratorScpi::ScpiShapes()
{
    // Static like the table built from it, so the reference handed out stays valid after the
    // return.
    static const CodeMnemonic shapes[] = {{Sine, "SIN"},  {Square, "SQU"}, {Triangle, "TRI"},
                                          {Ramp, "RAMP"}, {Noise, "NOIS"}, {Dc, "DC"}};
    static const CodeTable table(shapes);
    return table;
}

const CodeTable& GeneratorScpi::ScpiUnits()
{
    static const CodeMnemonic units[] = {{Vpp, "VPP"}, {Vrms, "VRMS"}, {Dbm, "DBM"}};
    static const CodeTable table(units);
    return table;
}

double GeneratorScpi::VppInUnit(double vpp, int unit, double loadOhms)
{
    const Amplitude amplitude(vpp, Vpp, loadOhms);
    switch (unit) {
    case Vrms:
        return amplitude.GetVrms();
    case Dbm:
        return amplitude.GetDbm();
    default:
        return vpp;
    }
}

double GeneratorScpi::Limit(double value, double low, double high)
{
    // Left to the send, which refuses it: an infinity is no request for the range end.
    if (!std::isfinite(value))
        return value;
    // With limits 1 and 100, 150 becomes 100 and 0.5 becomes 1; a value equal to a limit stays.
    if (value > high)
        return high;
    if (value < low)
        return low;
    return value;
}

void GeneratorScpi::SendEngineering(const std::string& header, double value,
                                    const std::string& unit)
{
    // Checked before formatting, because EngineeringCommandText returns a text for a NaN or an
    // infinity too, and that text would go out.
    RequireFinite(value, header);
    Send(header + EngineeringCommandText(value, unit));
}

bool GeneratorScpi::ReadNumber(const std::string& text, double& value)
{
    bool ok = !text.empty();
    // The value is overwritten even when parsing fails, hence the reset to 0 below.
    value = ParseDouble(text, &ok);
    if (!ok)
        value = 0.0;
    return ok;
}

std::string GeneratorScpi::ImageOrReason(const std::string& query, BlockData block)
{
    std::string image;
    // Takes the bytes out of the by-value block without copying a possibly large image.
    image.swap(block.data);
    if (!block.Ok())
        visaErrorOutput.Fire(ProcessStatusEvent(query + ": no screen image: " + block.error));
    return image;
}

} // namespace Vyr
