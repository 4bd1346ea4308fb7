#include "framework/instruments/generators/Sdg5000.h"

#include "framework/core/StringList.h"
#include "framework/core/StringUtil.h"
#include "framework/instruments/Amplitude.h"

namespace Vyr {

namespace {

const CodeMnemonic kWaveTypes[] = {{Sine, "SINE"}, {Square, "SQUARE"}, {Triangle, "RAMP"},
                                   {Ramp, "RAMP"}, {Pulse, "PULSE"},   {Noise, "NOISE"},
                                   {Dc, "DC"},     {Arbitrary, "ARB"}};

// Read back by search, so "SQUARE" and "NOISE" are found by their first letters; there is
// no triangle type to read.
const CodeMnemonic kWaveNames[] = {{Sine, "SIN"},    {Square, "SQU"}, {Ramp, "RAMP"},
                                   {Pulse, "PULSE"}, {Noise, "NOIS"}, {Dc, "DC"}};

StringList Fields(const std::string& reply)
{
    StringList fields;
    fields.Tokenize(reply, ",");
    return fields;
}

// The value without the unit at its end, compared without regard to ASCII case ("1000Hz"
// and "1000HZ" both give "1000"); a value that does not end in the unit stays whole.
std::string WithoutUnit(const std::string& value, const std::string& unit)
{
    if (unit.empty() || value.size() < unit.size())
        return value;
    const std::size_t at = value.size() - unit.size();
    if (CompareNoCaseN(value.c_str() + at, unit.c_str(), unit.size()) != 0)
        return value;
    return value.substr(0, at);
}

// The value of the first field that matches the key (ASCII case ignored, over the
// shorter length), unit cut off; "" when none matches or it is the last field.
std::string KeyValue(const std::string& reply, const std::string& key, const std::string& unit)
{
    const StringList fields = Fields(reply);
    const int at = fields.IndexOf(key);
    if (at < 0)
        return std::string();
    return WithoutUnit(fields.At(static_cast<std::size_t>(at) + 1), unit);
}

// The little-endian 32-bit word at the offset (the caller checks there are four bytes).
std::size_t LittleEndian32(const std::string& bytes, std::size_t at)
{
    std::size_t word = 0;
    for (std::size_t i = 4; i-- > 0;)
        word = (word << 8) | static_cast<unsigned char>(bytes[at + i]);
    return word;
}

} // namespace

std::string Sdg5000::Prefix(int selected)
{
    return selected == 0 ? "C1" : "C2";
}

std::string Sdg5000::Prefix() const
{
    return Prefix(channel);
}

void Sdg5000::SendParameter(const std::string& prefix, const char* key, double value)
{
    SendNumber(prefix + ":BSWV" + key, value);
}

double Sdg5000::QueryParameter(const std::string& prefix, const char* key, const char* unit)
{
    // Closed, nothing is asked and nothing is said, as by every getter.
    if (!IsOpen())
        return 0.0;
    const std::string query = prefix + ":BSWV?";
    // Across the report too: a time-out of the query is raised after it.
    IoLock lock(*this);
    const std::string reply = Query(query);
    double value = 0.0;
    if (ReadNumber(KeyValue(reply, key, unit), value))
        return value;
    // The key missing, or its value no number: 0, and said (last).
    ReportNoValue(query, reply, (std::string("number for ") + key).c_str());
    return 0.0;
}

std::string Sdg5000::QueryKeyValue(const std::string& command, const std::string& key,
                                   const std::string& unit)
{
    RequireCommandText(command, "Query command");
    return KeyValue(Query(command), key, unit);
}

std::string Sdg5000::QueryField(const std::string& command, unsigned index)
{
    RequireCommandText(command, "Query command");
    return Fields(Query(command)).At(index);
}

int Sdg5000::GetChannelCount()
{
    return 2;
}

BlockData Sdg5000::ReadScreenImage()
{
    // The dump's events are raised after its check.
    IoLock lock(*this);
    BlockData block = QueryBlock("SCDP");
    if (block.unframed.empty())
        return block;
    // Some models send the image file without a block header: a BMP file, whose size
    // field (bytes 2 to 5, least significant first) is its length. Any other reply is no
    // image, whatever its bytes.
    std::string reply;
    reply.swap(block.unframed);
    if (reply.size() < 6 || reply.compare(0, 2, "BM") != 0) {
        block.error = "Reply is no image: neither a block nor a BMP file (" +
                      std::to_string(reply.size()) + " bytes)";
    } else {
        const std::size_t size = LittleEndian32(reply, 2);
        const std::size_t received = reply.size();
        // A line feed after the file is the reply's terminator.
        if (size + 1 == received && reply.back() == '\n')
            reply.pop_back();
        if (size == reply.size()) {
            block.data.swap(reply);
            block.error.clear();
            return block;
        }
        block.error = "Reply is no image: a BMP file of " + std::to_string(size) +
                      " bytes announced, " + std::to_string(received) + " received";
    }
    trace.Log("SCDP: " + block.error);
    return block;
}

std::string Sdg5000::GetScreenImage()
{
    // Closed, nothing is asked and nothing is said, as by every getter.
    if (!IsOpen())
        return std::string();
    // The reason, if any, goes out with the dump's own events, after them.
    IoLock lock(*this);
    return ImageOrReason("SCDP", ReadScreenImage());
}

void Sdg5000::SetChannel(int selected)
{
    channel = selected != 0 ? 1 : 0;
}

int Sdg5000::GetChannel()
{
    return channel;
}

void Sdg5000::SetFrequency(double hertz)
{
    SendParameter(Prefix(), " FRQ,", hertz);
}

double Sdg5000::GetFrequency()
{
    return QueryParameter(Prefix(), "FRQ", "HZ");
}

void Sdg5000::SetDutyCycle(double percent)
{
    SendParameter(Prefix(), " DUTY,", percent);
}

double Sdg5000::GetDutyCycle()
{
    return QueryParameter(Prefix(), "DUTY", "");
}

void Sdg5000::SetAmplitude(double value)
{
    // The unit and the prefix of one channel, also while another thread selects.
    const int selected = channel;
    const int unit = amplitudeUnit[selected];
    if (!AmplitudeToSend(value, unit, Prefix(selected) + ":BSWV AMP"))
        return;
    SendParameter(Prefix(selected), " AMP,", Amplitude(value, unit, kReferenceLoadOhms).GetVpp());
}

double Sdg5000::GetAmplitude()
{
    const int selected = channel;
    const int unit = amplitudeUnit[selected];
    return VppInUnit(QueryParameter(Prefix(selected), "AMP", "V"), unit, kReferenceLoadOhms);
}

void Sdg5000::SetAmplitudeUnit(int unit)
{
    amplitudeUnit[channel.load()] = unit;
}

int Sdg5000::GetAmplitudeUnit()
{
    return amplitudeUnit[channel.load()];
}

void Sdg5000::SetOutputEnabled(bool on)
{
    SendSwitch(Prefix() + ":OUTP ", on);
}

bool Sdg5000::IsOutputEnabled()
{
    return QueryField(Prefix() + ":OUTP?", 0).find("ON") != std::string::npos;
}

void Sdg5000::SetWaveform(int waveform)
{
    SendCode(Prefix() + ":BSWV WVTP,", waveform, kWaveTypes);
}

int Sdg5000::GetWaveform()
{
    return CodeTable(kWaveNames).Decode(QueryField(Prefix() + ":BSWV?", 1), Arbitrary);
}

void Sdg5000::SetOffset(double volts)
{
    SendParameter(Prefix(), " OFST, ", volts);
}

double Sdg5000::GetOffset()
{
    return QueryParameter(Prefix(), "OFST", "V");
}

void Sdg5000::SetPulseWidth(double seconds)
{
    SendParameter(Prefix(), " WIDTH,", seconds);
}

double Sdg5000::GetPulseWidth()
{
    return QueryParameter(Prefix(), "WIDTH", "S");
}

void Sdg5000::SetPhase(double degrees)
{
    SendParameter(Prefix(), " PHSE,", degrees);
}

double Sdg5000::GetPhase()
{
    return QueryParameter(Prefix(), "PHSE", "");
}

void Sdg5000::SetHighImpedanceLoad(bool high)
{
    SendSwitch(Prefix() + ":OUTP LOAD,", high, "HZ", "50");
}

bool Sdg5000::IsHighImpedanceLoad()
{
    return QueryKeyValue(Prefix() + ":OUTP?", "LOAD", "").find("HZ") != std::string::npos;
}

void Sdg5000::SetReferenceSource(bool external)
{
    SendSwitch("ROSC ", external, "EXT", "INT");
}

bool Sdg5000::GetReferenceSource()
{
    return QuerySwitch("ROSC?", "EXT");
}

void Sdg5000::SetHighLevel(double volts)
{
    SendParameter(Prefix(), " HLEV,", volts);
}

double Sdg5000::GetHighLevel()
{
    return QueryParameter(Prefix(), "HLEV", "V");
}

void Sdg5000::SetLowLevel(double volts)
{
    SendParameter(Prefix(), " LLEV,", volts);
}

double Sdg5000::GetLowLevel()
{
    return QueryParameter(Prefix(), "LLEV", "V");
}

void Sdg5000::SetPeriod(double seconds)
{
    SendParameter(Prefix(), " PERI,", seconds);
}

double Sdg5000::GetPeriod()
{
    return QueryParameter(Prefix(), "PERI", "S");
}

void Sdg5000::SetSymmetry(double percent)
{
    SendParameter(Prefix(), " SYM,", percent);
}

double Sdg5000::GetSymmetry()
{
    return QueryParameter(Prefix(), "SYM", "");
}

void Sdg5000::SetRiseTime(double seconds)
{
    SendParameter(Prefix(), " RISE,", seconds);
}

double Sdg5000::GetRiseTime()
{
    return QueryParameter(Prefix(), "RISE", "S");
}

void Sdg5000::SetFallTime(double seconds)
{
    SendParameter(Prefix(), " FALL,", seconds);
}

double Sdg5000::GetFallTime()
{
    return QueryParameter(Prefix(), "FALL", "S");
}

void Sdg5000::SetDelay(double seconds)
{
    SendParameter(Prefix(), " DLY,", seconds);
}

double Sdg5000::GetDelay()
{
    return QueryParameter(Prefix(), "DLY", "");
}

void Sdg5000::SetMean(double value)
{
    SendParameter(Prefix(), " MEAN,", value);
}

double Sdg5000::GetMean()
{
    return QueryParameter(Prefix(), "MEAN", "");
}

void Sdg5000::SetStandardDeviation(double value)
{
    SendParameter(Prefix(), " STDEV,", value);
}

double Sdg5000::GetStandardDeviation()
{
    return QueryParameter(Prefix(), "STDEV", "");
}

void Sdg5000::SetInvertedPolarity(bool inverted)
{
    SendSwitch(Prefix() + ":OUTP:PLRT,", inverted, "INVT", "NOR");
}

bool Sdg5000::IsInvertedPolarity()
{
    return QueryKeyValue(Prefix() + ":OUTP?", "PLRT", "").find("INVT") != std::string::npos;
}

void Sdg5000::SetSyncOutput(bool on)
{
    SendSwitch(Prefix() + ":SYNC ", on);
}

bool Sdg5000::IsSyncOutput()
{
    return QueryField(Prefix() + ":SYNC?", 0).find("ON") != std::string::npos;
}

} // namespace Vyr
