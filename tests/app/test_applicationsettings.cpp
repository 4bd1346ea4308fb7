// The application's settings record: defaults on first start, the file it writes, a
// round trip of every member, configuration files, and the poll-reading hand-over.
#include "app/ApplicationSettings.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <thread>

namespace test_applicationsettings {

namespace {

// Reads in binary mode so the tests compare the exact bytes of a file. A file that cannot be
// opened gives an empty string rather than an error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file, so a settings object opened on the next line sees the full text. Existing content is
    // replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// Googletest builds a new fixture for each test, so each one gets its own empty folder and no
// settings leak between tests. The folder outlives the settings objects in a test body, which
// matters because their destructors still write into it.
class ApplicationSettingsTest : public ::testing::Test
{
protected:
    std::string PathOf(const char* name) const
    {
        // Forms a path only. Nothing is created, so a settings object opened on it finds no file
        // unless the test wrote one first.
        return QDir(dir.path()).filePath(name).toStdString();
    }
    QTemporaryDir dir;
};

TEST_F(ApplicationSettingsTest, FirstStartGivesTheDefaultsAndWritesEveryKey)
{
    const std::string path = PathOf("Settings.ini");
    {
        // The inner scope ends this object before the file is read back, because the destructor
        // does the saving.
        ApplicationSettings settings(nullptr, path);
        EXPECT_EQ(settings.settings.size(), 93u);
        EXPECT_TRUE(settings.Poll);
        EXPECT_EQ(settings.ToDisplay, (std::vector<int>{5, 13}));
        EXPECT_EQ(settings.Sensitivity, (std::vector<int>{26, 26}));
        EXPECT_EQ(settings.Slope, (std::vector<int>{1, 1}));
        EXPECT_EQ(settings.TimeConstant, (std::vector<int>{10, 10}));
        EXPECT_EQ(settings.Floating, 1);
        EXPECT_EQ(settings.Frequency, 1000.0f);
        EXPECT_EQ(settings.Amplitude, 1.0f);
        EXPECT_EQ(settings.VirtualStartFrequency, 998.0f);
        EXPECT_EQ(settings.VirtualStopFrequency, 1002.0f);
        EXPECT_FLOAT_EQ(settings.SweepAmplitudeStep, 0.2f);
        EXPECT_EQ(settings.SweepFrequencyStepType, 0); // the initial 3 is never seen
        EXPECT_EQ(settings.CaptureRecordLength, 150);
        EXPECT_EQ(settings.Adc3Time, 100);
        EXPECT_TRUE(settings.Backlight);
        EXPECT_EQ(settings.Kst, "kst2.exe");
        EXPECT_EQ(settings.ExpName, "Test");
        EXPECT_EQ(settings.Mask, 1u);
        EXPECT_EQ(settings.Host, "");
        EXPECT_EQ(settings.Digital, std::vector<char>(8, 0));
        EXPECT_EQ(settings.Dac.size(), 4u);
    }
    // Parses the written text again so that keys can be counted per section. The section with the
    // empty name holds the keys that stand before the first header.
    Vyr::IniMemory written(ReadFile(path));
    std::size_t sections = 0;
    std::size_t elementKeys = 0;
    for (const auto& section : written.Sections()) {
        if (section.first.empty()) {
            EXPECT_EQ(section.second.size(), 76u) << "all but the empty Host";
        } else {
            ++sections;
            // Each list member has a section of its own with one key per element. Seven lists of
            // two, four Dac, eight Digital, three CaptureAdc and two CaptureDac values give 14 + 4
            // + 8 + 3 + 2 = 31 keys in 11 sections. A new list member changes both totals.
            elementKeys += section.second.size();
        }
    }
    EXPECT_EQ(sections, 11u);
    EXPECT_EQ(elementKeys, 31u);

    const std::string text = ReadFile(path);
    // Searching backwards from position 0 can match at the start only, so this is a prefix test.
    // It pins the alphabetical key order, flags written as 0 or 1, and whole floats written
    // without a decimal point.
    EXPECT_EQ(text.rfind("AcGain=0\nAdc3Time=100\nAmplitude=1\nAutomaticGain=0\n", 0), 0u);
    EXPECT_NE(text.find("\nKst=kst2.exe\n"), std::string::npos);
    // An empty host is not written: a line without "=" is no entry.
    EXPECT_EQ(text.find("\nHost"), std::string::npos);
    // The float nearest to 0.2 is not exactly 0.2. The file has to show the short form, not the
    // digits of the stored value.
    EXPECT_NE(text.find("\nSweepAmplitudeStep=0.2\n"), std::string::npos);
    EXPECT_NE(text.find("\n[CaptureAdc]\nCaptureAdcField0=0\nCaptureAdcField1=0\n"
                        "CaptureAdcField2=0\n\n[CaptureDac]\n"),
              std::string::npos);
    const std::string last = "\n[ToDisplay]\nToDisplayField0=5\nToDisplayField1=13\n";
    // Must stop the test on failure: with a shorter text the unsigned subtraction below would wrap
    // around and substr would throw.
    ASSERT_GT(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

// Gives every persisted member a value other than its default.
void Change(ApplicationSettings& s)
{
    // A member left at its default here would pass the round trip even if it were never saved, so
    // a new persisted member needs a line both here and in ExpectChanged. Indexes must also stay
    // within their item counts, or the read back would refuse them.
    s.Poll = false;
    s.ToDisplay = {1, 2};
    s.HighImpedance = 1;
    s.VoltageMode = 3;
    s.Floating = 0;
    s.Sensitivity = {3, 4};
    s.CurrentMode = 2;
    s.Dc = 1;
    s.AutomaticGain = true;
    s.AcGain = 9;
    s.LineFilterType = 3;
    s.LineFilter50Hz = true;
    s.VectorVoltmeter = 1;
    s.ReferenceMode = 2;
    s.ReferenceSource = 1;
    s.ReferencePhase = {45.5f, -90.25f};
    s.Harmonic = {2, 3};
    s.OscillatorSynchronous = true;
    s.Slope = {0, 3};
    // 29 is the highest index a time constant accepts, and 0 the lowest, so both ends of the range
    // go through the file.
    s.TimeConstant = {29, 0};
    s.OutputFilterSynchronous = true;
    s.OutputAmpFastYMag = 1;
    // The first value is Enable, the second Percent. The four percentages differ so that a mix-up
    // of X with Y or of the two elements shows.
    s.XOffset[0] = {true, 12.5f};
    s.XOffset[1] = {true, -3.0f};
    s.YOffset[0] = {true, 0.005f};
    s.YOffset[1] = {true, 300.0f};
    s.Channel = {5, 6};
    // Sign is the second value, between A and B. The numbers run on from 1 to 6 here and from 7 to
    // 12 in the next equation, so any swapped pair of fields is noticed.
    s.Equation[0] = {1, true, 2, 3, 4, 5, 6};
    s.Equation[1] = {7, true, 8, 9, 10, 11, 12};
    s.Amplitude = 0.005f;
    // Has seven significant digits, one more than the file keeps, so this value comes back
    // rounded.
    s.Frequency = 123456.7f;
    s.Virtual = 1;
    s.VirtualStartFrequency = 10;
    s.VirtualStopFrequency = 20;
    // A very small and a fairly large frequency exercise the number format at both ends.
    s.SweepStartFrequency = 1e-5f;
    s.SweepStopFrequency = 2e5f;
    s.SweepFrequencyStepIncrement = 0.5f;
    s.SweepFrequencyStepType = 2;
    s.SweepStartAmplitude = 0.1f;
    s.SweepStopAmplitude = 2;
    s.SweepAmplitudeStep = 0.05f;
    s.SweepStepRate = 1.5f;
    s.AuxInputTriggerMode = 14;
    s.Adc3Time = 2000;
    s.Dac = {1, -2, 3.5f, 0.25f};
    s.Digital = {1, 0, 1, 0, 1, 1, 0, 1};
    s.Backlight = false;
    s.CaptureRecordLength = 32000;
    s.CaptureRecordInterval = 5;
    s.CaptureRecordMode = 3;
    s.Kst = "/opt/kst/bin/kst2";
    s.PlotEnabled = true;
    // The two escaped bytes are the UTF-8 form of the micro sign. With the spaces around them they
    // show that non-ASCII text and inner blanks survive the file.
    s.ExpName = "Run \xC2\xB5 1";
    s.ExpIndex = 41;
    s.BinaryTransfer = true;
    s.CaptureX = s.CaptureY = s.CaptureMag = s.CapturePhase = true;
    s.CaptureAdc = {1, 0, 1};
    s.CaptureDac = {0, 1};
    s.CaptureNoise = s.CaptureRatio = s.CaptureLogRatio = s.CaptureEvent = true;
    s.CaptureRefOsc = s.CaptureX2 = s.CaptureY2 = s.CaptureMag2 = s.CapturePhase2 = true;
    s.Mask = 0x3F;
    s.Host = "visa-server.lab";
}

// The counterpart of Change, used after a restart and after loading a configuration. It uses
// non-fatal checks, so one run reports each member that was lost.
void ExpectChanged(const ApplicationSettings& s)
{
    EXPECT_FALSE(s.Poll);
    EXPECT_EQ(s.ToDisplay, (std::vector<int>{1, 2}));
    EXPECT_EQ(s.HighImpedance, 1);
    EXPECT_EQ(s.VoltageMode, 3);
    EXPECT_EQ(s.Floating, 0);
    EXPECT_EQ(s.Sensitivity, (std::vector<int>{3, 4}));
    EXPECT_EQ(s.CurrentMode, 2);
    EXPECT_EQ(s.Dc, 1);
    EXPECT_TRUE(s.AutomaticGain);
    EXPECT_EQ(s.AcGain, 9);
    EXPECT_EQ(s.LineFilterType, 3);
    EXPECT_TRUE(s.LineFilter50Hz);
    EXPECT_EQ(s.VectorVoltmeter, 1);
    EXPECT_EQ(s.ReferenceMode, 2);
    EXPECT_EQ(s.ReferenceSource, 1);
    EXPECT_EQ(s.ReferencePhase, (std::vector<float>{45.5f, -90.25f}));
    EXPECT_EQ(s.Harmonic, (std::vector<int>{2, 3}));
    EXPECT_TRUE(s.OscillatorSynchronous);
    EXPECT_EQ(s.Slope, (std::vector<int>{0, 3}));
    EXPECT_EQ(s.TimeConstant, (std::vector<int>{29, 0}));
    EXPECT_TRUE(s.OutputFilterSynchronous);
    EXPECT_EQ(s.OutputAmpFastYMag, 1);
    EXPECT_TRUE(s.XOffset[0].Enable && s.XOffset[1].Enable && s.YOffset[0].Enable &&
                s.YOffset[1].Enable);
    EXPECT_EQ(s.XOffset[0].Percent, 12.5f);
    EXPECT_EQ(s.XOffset[1].Percent, -3.0f);
    // Exact comparison works for the floats here that have at most six significant digits: the
    // file keeps that many, and reading them gives back the same float.
    EXPECT_EQ(s.YOffset[0].Percent, 0.005f);
    EXPECT_EQ(s.YOffset[1].Percent, 300.0f);
    EXPECT_EQ(s.Channel, (std::vector<int>{5, 6}));
    for (int i = 0; i < 2; ++i) {
        const auto& e = s.Equation[i];
        // Rebuilds the numbers given in Change: i = 0 gives base 1 and the values 1 to 6, i = 1
        // gives base 7 and the values 7 to 12. Sign is left out of the sequence and checked
        // separately.
        const int base = 1 + 6 * i;
        EXPECT_EQ(std::vector<int>({e.A, e.B, e.C, e.D, e.C1, e.C2}),
                  std::vector<int>({base, base + 1, base + 2, base + 3, base + 4, base + 5}));
        EXPECT_TRUE(e.Sign);
    }
    EXPECT_EQ(s.Amplitude, 0.005f);
    EXPECT_FLOAT_EQ(s.Frequency, 123457.0f); // six significant digits
    EXPECT_EQ(s.Virtual, 1);
    EXPECT_EQ(s.VirtualStartFrequency, 10.0f);
    EXPECT_EQ(s.VirtualStopFrequency, 20.0f);
    EXPECT_EQ(s.SweepStartFrequency, 1e-5f);
    EXPECT_EQ(s.SweepStopFrequency, 2e5f);
    EXPECT_EQ(s.SweepFrequencyStepIncrement, 0.5f);
    EXPECT_EQ(s.SweepFrequencyStepType, 2);
    EXPECT_EQ(s.SweepStartAmplitude, 0.1f);
    EXPECT_EQ(s.SweepStopAmplitude, 2.0f);
    EXPECT_EQ(s.SweepAmplitudeStep, 0.05f);
    EXPECT_EQ(s.SweepStepRate, 1.5f);
    EXPECT_EQ(s.AuxInputTriggerMode, 14);
    EXPECT_EQ(s.Adc3Time, 2000);
    EXPECT_EQ(s.Dac, (std::vector<float>{1, -2, 3.5f, 0.25f}));
    EXPECT_EQ(s.Digital, (std::vector<char>{1, 0, 1, 0, 1, 1, 0, 1}));
    EXPECT_FALSE(s.Backlight);
    EXPECT_EQ(s.CaptureRecordLength, 32000);
    EXPECT_EQ(s.CaptureRecordInterval, 5);
    EXPECT_EQ(s.CaptureRecordMode, 3);
    EXPECT_EQ(s.Kst, "/opt/kst/bin/kst2");
    EXPECT_TRUE(s.PlotEnabled);
    EXPECT_EQ(s.ExpName, "Run \xC2\xB5 1");
    EXPECT_EQ(s.ExpIndex, 41);
    EXPECT_TRUE(s.BinaryTransfer);
    EXPECT_TRUE(s.CaptureX && s.CaptureY && s.CaptureMag && s.CapturePhase);
    EXPECT_EQ(s.CaptureAdc, (std::vector<char>{1, 0, 1}));
    EXPECT_EQ(s.CaptureDac, (std::vector<char>{0, 1}));
    EXPECT_TRUE(s.CaptureNoise && s.CaptureRatio && s.CaptureLogRatio && s.CaptureEvent);
    EXPECT_TRUE(s.CaptureRefOsc && s.CaptureX2 && s.CaptureY2 && s.CaptureMag2 && s.CapturePhase2);
    EXPECT_EQ(s.Mask, 0x3Fu);
    EXPECT_EQ(s.Host, "visa-server.lab");
}

TEST_F(ApplicationSettingsTest, EveryMemberRoundTripsThroughTheFile)
{
    const std::string path = PathOf("Settings.ini");
    {
        ApplicationSettings settings(nullptr, path);
        Change(settings);
    } // the destructor saves
    // A second object on the same path stands for the next program start. It can know the changed
    // values from the file alone.
    ApplicationSettings again(nullptr, path);
    ExpectChanged(again);
}

TEST_F(ApplicationSettingsTest, ConfigurationFilesCopyTheWholeRecord)
{
    ApplicationSettings source(nullptr, PathOf("Settings.ini"));
    Change(source);
    const std::string config = PathOf("Config.ini");
    ASSERT_TRUE(source.SaveAs(config));
    // source is still alive, so its destructor has not saved yet. The two files can match only if
    // SaveAs also brings the live file up to date.
    EXPECT_EQ(ReadFile(config), ReadFile(PathOf("Settings.ini")));

    // Has a live file of its own, so it starts from the defaults and the changed values can come
    // only from the configuration.
    ApplicationSettings target(nullptr, PathOf("Other.ini"));
    EXPECT_TRUE(target.LoadFrom(config));
    ExpectChanged(target);
    // The parent folder does not exist. SaveAs reports the failure by its result and does not
    // create the folder.
    EXPECT_FALSE(target.SaveAs(PathOf("missing/folder/x.ini")));
}

TEST_F(ApplicationSettingsTest, PartialFilesFallBackPerKey)
{
    const std::string path = PathOf("Settings.ini");
    // Poll appears twice in different case and FLOATING in capitals, because keys match without
    // regard to case. The section names just one of its two elements.
    WriteFile(path, "Kst=\nPoll=\npoll=\nFLOATING=0\n[Sensitivity]\nSensitivityField1=5\n");
    ApplicationSettings settings(nullptr, path);
    EXPECT_EQ(settings.Kst, ""); // text keeps an empty value
    EXPECT_TRUE(settings.Poll);  // flags and numbers fall back to the default
    EXPECT_EQ(settings.Floating, 0);
    // Lists fall back per element: element 0 is absent and takes the default 26, element 1 takes 5
    // from the file.
    EXPECT_EQ(settings.Sensitivity, (std::vector<int>{26, 5}));

    // A configuration holding only Frequency leaves the rest at what the store held.
    settings.ExpIndex = 12; // changed but not saved
    const std::string config = PathOf("only-frequency.ini");
    WriteFile(config, "Frequency=250\n");
    settings.LoadFrom(config);
    EXPECT_EQ(settings.Frequency, 250.0f);
    // LoadFrom refreshes the whole record from the store, so the unsaved 12 is lost and ExpIndex
    // returns to 0. Floating stays at 0, the value from the first file, and does not return to its
    // default of 1. LoadUsableFrom behaves differently and keeps unsaved changes.
    EXPECT_EQ(settings.ExpIndex, 0);
    EXPECT_EQ(settings.Floating, 0);
}

TEST_F(ApplicationSettingsTest, PollReadingsAreHandedOverWhole)
{
    ApplicationSettings settings(nullptr, PathOf("Settings.ini"));
    std::atomic<bool> stop{false};
    // The writer captures settings and stop by reference, so it has to be joined before either
    // goes out of scope.
    std::thread poll([&] {
        for (int n = 1; !stop; ++n) {
            ApplicationSettings::PollReadings r;
            // One number fills every field of a record, so a reader that sees two different
            // numbers has caught a half-written record. Staying below 1000 keeps the float exact
            // and lets it be compared with the text.
            const float v = static_cast<float>(n % 1000);
            r.DisplayText = {std::to_string(n % 1000), std::to_string(n % 1000)};
            r.MeasuredX = r.MeasuredY = r.NoiseBandwidth = r.NoiseDensity = v;
            r.MeasuredPhase = r.OscillatorAmplitudeReading = v;
            r.OscillatorFrequencyReading = r.ReferenceFrequencyReading = v;
            r.AdcVolts = {v, v, v};
            settings.SetReadings(r);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Takes one snapshot and checks only that. Calling Readings again for each field could mix
        // records even when every hand-over is whole.
        const ApplicationSettings::PollReadings r = settings.Readings();
        const float v = r.MeasuredX;
        // The reader may run before the first SetReadings. The initial record must therefore
        // already hold two texts and three zero voltages, and for v = 0 the texts need only equal
        // each other, not "0".
        const bool same = r.MeasuredY == v && r.NoiseBandwidth == v && r.NoiseDensity == v &&
                          r.MeasuredPhase == v && r.OscillatorAmplitudeReading == v &&
                          r.OscillatorFrequencyReading == v && r.ReferenceFrequencyReading == v &&
                          r.AdcVolts == std::vector<float>(3, v) &&
                          r.DisplayText[0] == r.DisplayText[1] &&
                          (v == 0 || r.DisplayText[0] == std::to_string(static_cast<int>(v)));
        ASSERT_TRUE(same) << "torn readings at " << i;
    }
    // Has to come before the join, since the writer loops until it sees the flag.
    stop = true;
    poll.join();
    EXPECT_EQ(settings.Readings().DisplayText.size(), 2u);
    EXPECT_EQ(settings.Readings().AdcVolts.size(), 3u);
}

// A hand-edited or damaged file: what one line of it holds, and what the read makes of it.
struct JunkCase
{
    // One line of the file without its newline. Its place in the table decides the line number
    // that a message quotes.
    std::string line;
    std::string reason; // empty: the line is used
};

const std::vector<JunkCase> JunkLines{
    {"Poll=0", ""},
    {"Host", ""}, // an empty value, as the store writes one
    {"junk line", "line 3 \"junk line\" is no setting (key=value); dropped"},
    {"[Weird", "line 4 \"[Weird\" is no section header (no \"]\"); dropped"},
    {"Foo=1", "line 5 \"Foo=1\" is no setting of this program; dropped"},
    {std::string("Kst=\x01\x02\xff", 7), "line 6 holds bytes that are no text; dropped"},
    {"ReferenceMode=7", "ReferenceMode: 7 is outside 0 to 2"},
    {"CaptureRecordMode=9", "CaptureRecordMode: 9 is outside 0 to 3"},
    {"Mask=banana", "Mask: \"banana\" is not a number"},
    {"Floating=0", ""},
    {"[Sensitivity]", ""},
    {"SensitivityField0=999", "SensitivityField0: 999 is outside 0 to 26"},
    {"SensitivityField1=5", ""},
    {"[Other]", "line 14 \"[Other]\" is no section of this program, nor its entries; dropped"},
    {"X=1", ""}, // inside the unknown section: dropped with it
};

std::string JunkText()
{
    std::string text;
    for (const JunkCase& c : JunkLines)
        text += c.line + "\n";
    return text;
}

std::vector<std::string> JunkReasons(const std::string& valueSuffix)
{
    std::vector<std::string> dropped, refused;
    for (const JunkCase& c : JunkLines) {
        if (c.reason.empty())
            continue;
        if (c.reason.compare(0, 5, "line ") == 0)
            dropped.push_back(c.reason);
        else
            refused.push_back(c.reason + valueSuffix);
    }
    dropped.insert(dropped.end(), refused.begin(), refused.end());
    return dropped;
}

TEST_F(ApplicationSettingsTest, TheStartUpReadDropsJunkLinesAndRefusesValuesItCannotUse)
{
    const std::string path = PathOf("Settings.ini");
    WriteFile(path, JunkText());
    {
        ApplicationSettings settings(nullptr, path);
        // A Mask that is no bus mask searches the buses this program reaches, not the
        // default's USB alone.
        std::vector<std::string> reasons = JunkReasons("; the default is used");
        // Mask gets an ending of its own. Everything from "; " onwards is replaced, so "the
        // default is used" becomes the sentence about the buses searched.
        for (std::string& reason : reasons)
            if (reason.rfind("Mask: ", 0) == 0)
                reason.replace(reason.find("; "), std::string::npos,
                               "; USB, TCPIP and ASRL are searched instead");
        EXPECT_EQ(settings.StartupRefusals(), reasons);
        EXPECT_FALSE(settings.Poll);
        EXPECT_EQ(settings.Host, "");
        EXPECT_EQ(settings.Floating, 0);
        EXPECT_EQ(settings.ReferenceMode, 0);
        EXPECT_EQ(settings.CaptureRecordMode, 0);
        EXPECT_EQ(settings.Mask, ApplicationSettings::FallbackMask);
        EXPECT_EQ(settings.Kst, "kst2.exe");
        // A refused element does not spoil its list: 999 is replaced by the default 26, while the
        // valid 5 beside it is used.
        EXPECT_EQ(settings.Sensitivity, (std::vector<int>{26, 5}));
    }
    // What was dropped is not written back.
    const std::string written = ReadFile(path);
    // The newline before "X=" ties the match to a key at the start of a line.
    for (const char* junk : {"junk", "Weird", "Foo", "Other", "\nX=", "banana", "\x01", "=999"})
        EXPECT_EQ(written.find(junk), std::string::npos) << junk;
    // The first object rewrote the file when it closed, so a second start finds nothing left to
    // complain about.
    ApplicationSettings again(nullptr, path);
    EXPECT_TRUE(again.StartupRefusals().empty());
}

TEST_F(ApplicationSettingsTest, ALoadedFileGivesOnlyWhatItCanUseAndTheRestSpreadsNowhere)
{
    ApplicationSettings settings(nullptr, PathOf("Settings.ini"));
    // Moves ReferenceMode off its default of 0, so the later check can tell a kept current value
    // from a fallback to the default.
    settings.ReferenceMode = 1;
    settings.Save();
    const std::string file = PathOf("Junk.ini");
    WriteFile(file, JunkText());
    const ApplicationSettings::LoadedFile loaded = settings.LoadUsableFrom(file);
    EXPECT_TRUE(loaded.read);
    const std::vector<std::string>& refused = loaded.refused;
    std::vector<std::string> expected = JunkReasons("; kept ");
    // Stops the test on a mismatch, because the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(refused.size(), expected.size());
    // The values in force before the load, in the order in which the table refuses their
    // replacements.
    const std::vector<std::string> kept{"1", "0", "1", "26"}; // mode, capture, mask, sensitivity
    // k moves on only for refused values; messages about dropped lines get no ending. The Mask
    // message, for example, becomes 'Mask: "banana" is not a number; kept 1'.
    for (std::size_t i = 0, k = 0; i < expected.size(); ++i)
        EXPECT_EQ(refused[i],
                  expected[i] + (expected[i].compare(0, 5, "line ") == 0 ? "" : kept[k++]));
    EXPECT_FALSE(settings.Poll);
    EXPECT_EQ(settings.ReferenceMode, 1);
    EXPECT_EQ(settings.CaptureRecordMode, 0);
    EXPECT_EQ(settings.Sensitivity, (std::vector<int>{26, 5}));
    // Neither the live file nor a configuration saved later holds any of it.
    const std::string config = PathOf("Config.ini");
    ASSERT_TRUE(settings.SaveAs(config));
    // Both files are read after SaveAs, so this covers the live file as well as the new
    // configuration.
    for (const std::string& text : {ReadFile(PathOf("Settings.ini")), ReadFile(config)})
        for (const char* junk : {"junk", "Weird", "Foo", "Other", "\nX=", "banana", "\x01", "=999"})
            EXPECT_EQ(text.find(junk), std::string::npos) << junk;
}

TEST_F(ApplicationSettingsTest, ALoadedFileSetsTheMembersItNamesAndNoOther)
{
    ApplicationSettings settings(nullptr, PathOf("Settings.ini"));
    // Changed since the file store was read, and not saved.
    settings.Frequency = 2300;
    // These unsaved values differ from what the file store holds. Any of them falling back would
    // show that the load had refreshed the whole record, as LoadFrom does.
    settings.ExpIndex = 12;
    settings.Sensitivity = {3, 7};
    settings.Dac = {0, 0, 1.25f, 0};
    settings.Equation[1].C2 = 4;
    const std::string file = PathOf("Part.ini");
    // Names Amplitude twice in different case, and one element from each of two lists.
    WriteFile(file, "Amplitude=0.7\namplitude=0.5\n[Sensitivity]\nSensitivityField0=5\n"
                    "[Dac]\nDacField3=-2.5\n");
    const ApplicationSettings::LoadedFile loaded = settings.LoadUsableFrom(file);
    EXPECT_TRUE(loaded.read);
    EXPECT_TRUE(loaded.refused.empty());
    // The result identifies members by address, down to the single list element, which is what
    // KeyOf takes to find the key again. Amplitude is listed once although the file sets it twice.
    EXPECT_EQ(loaded.members,
              (std::vector<const void*>{&settings.Amplitude, &settings.Sensitivity[0],
                                        &settings.Dac[3]}));
    EXPECT_FLOAT_EQ(settings.Amplitude, 0.5f); // the last entry of a key
    EXPECT_EQ(settings.Sensitivity, (std::vector<int>{5, 7}));
    EXPECT_EQ(settings.Dac, (std::vector<float>{0, 0, 1.25f, -2.5f}));
    EXPECT_FLOAT_EQ(settings.Frequency, 2300.0f);
    EXPECT_EQ(settings.ExpIndex, 12);
    EXPECT_EQ(settings.Equation[1].C2, 4);

    // A file that cannot be read changes nothing.
    const ApplicationSettings::LoadedFile missing = settings.LoadUsableFrom(PathOf("none.ini"));
    EXPECT_FALSE(missing.read);
    // This is the system's own text for a file that does not exist, so the caller can show the
    // cause.
    EXPECT_EQ(missing.why, "No such file or directory");
    EXPECT_TRUE(missing.members.empty());
    EXPECT_FLOAT_EQ(settings.Frequency, 2300.0f);
    EXPECT_EQ(settings.ExpIndex, 12);
}

TEST_F(ApplicationSettingsTest, EveryKeyNamesItsMemberAndBack)
{
    ApplicationSettings settings(nullptr, PathOf("Settings.ini"));
    // The addresses have different types, hence the untyped pointer. The rows cover plain members,
    // list elements and fields inside structures, whose keys stand at the top level instead of in
    // a section.
    const struct
    {
        const char* section;
        const char* key;
        const void* member;
    } keys[] = {
        {"", "Frequency", &settings.Frequency},
        {"", "capturerecordmode", &settings.CaptureRecordMode},
        {"TimeConstant", "TimeConstantField1", &settings.TimeConstant[1]},
        {"", "YOffset1Percent", &settings.YOffset[1].Percent},
        {"", "Eq0_Sign", &settings.Equation[0].Sign},
        {"CaptureAdc", "CaptureAdcField2", &settings.CaptureAdc[2]},
        {"", "Host", &settings.Host},
    };
    for (const auto& k : keys) {
        EXPECT_EQ(settings.MemberOf(k.section, k.key), k.member) << k.key;
        // KeyOf returns the key in its own spelling, while the table has one in lower case, so the
        // comparison ignores case.
        EXPECT_EQ(strcasecmp(settings.KeyOf(k.member).c_str(), k.key), 0) << k.key;
    }
    EXPECT_EQ(settings.MemberOf("", "TimeConstantField1"), nullptr); // not in its section
    EXPECT_EQ(settings.MemberOf("", "NoSuchKey"), nullptr);
    EXPECT_EQ(settings.KeyOf(&settings.Model), ""); // a run-time value
    // Every key of the file store holds a member of its own.
    Vyr::IniMemory all;
    // The qualified name selects the base class's Save, which fills the given in-memory store, so
    // the test can walk all the keys without reading a file.
    settings.Vyr::IniSettingsStore::Save(all);
    std::vector<const void*> members;
    for (const auto& section : all.Sections())
        for (const auto& entry : section.second) {
            const void* member = settings.MemberOf(section.first, entry.first);
            EXPECT_NE(member, nullptr) << entry.first;
            // If two keys led to the same address, one setting would overwrite another on reading.
            // The list collects the addresses met so far to catch that.
            EXPECT_EQ(std::find(members.begin(), members.end(), member), members.end())
                << entry.first;
            members.push_back(member);
        }
}

TEST_F(ApplicationSettingsTest, ManyDroppedLinesAreCountedAfterTheFirstTen)
{
    const std::string path = PathOf("Settings.ini");
    std::string text = "Poll=0\n";
    for (int i = 0; i < 25; ++i)
        text += "noise" + std::to_string(i) + "\n";
    WriteFile(path, text);
    ApplicationSettings settings(nullptr, path);
    const auto& reasons = settings.StartupRefusals();
    // The 25 bad lines give ten messages plus one that sums up the other 15. The size is checked
    // first because index 10 is read below.
    ASSERT_EQ(reasons.size(), 11u);
    // The first bad line is number 2, since the valid Poll line takes number 1 and is still
    // counted.
    EXPECT_EQ(reasons[0], "line 2 \"noise0\" is no setting (key=value); dropped");
    EXPECT_EQ(reasons[10], "15 more lines dropped");
    EXPECT_FALSE(settings.Poll);
}

TEST(ApplicationSettingsValues, IndexesMustNameAnItemAndNumbersBeNumbers)
{
    // An empty reason means the value is accepted. An index runs from 0 to one less than its item
    // count, so TimeConstantField1 takes 29 and refuses 30. Messages repeat the key as the caller
    // spelled it, and an empty Mask passes because an empty number falls back instead of being
    // refused.
    const struct
    {
        const char* key;
        const char* value;
        const char* reason;
    } cases[] = {
        {"ReferenceMode", "2", ""},
        {"ReferenceMode", "-1", "ReferenceMode: -1 is outside 0 to 2"},
        {"referencemode", "3", "referencemode: 3 is outside 0 to 2"},
        {"ReferenceMode", "1.5", "ReferenceMode: \"1.5\" is not a number"},
        {"TimeConstantField1", "29", ""},
        {"TimeConstantField1", "30", "TimeConstantField1: 30 is outside 0 to 29"},
        {"Eq1_D", "16", ""},
        {"ToDisplayField0", "17", "ToDisplayField0: 17 is outside 0 to 16"},
        {"Mask", "", ""},
        {"Mask", "banana", "Mask: \"banana\" is not a number"},
        {"Host", "any text", ""},
    };
    // Declared before settings so that it is destroyed after it: the folder must still exist when
    // the settings destructor saves.
    QTemporaryDir dir;
    const ApplicationSettings settings(nullptr,
                                       QDir(dir.path()).filePath("Settings.ini").toStdString());
    for (const auto& c : cases) {
        std::string value = c.value;
        EXPECT_EQ(settings.CheckValue(c.key, value), c.reason) << c.key << "=" << c.value;
    }
    // Mask is a number but not an index into a list of items, so it has no item count and -1 says
    // so. That is why its cases above test for a number and not for a range.
    EXPECT_EQ(settings.IndexCount("Mask"), -1);
}

} // namespace

} // namespace test_applicationsettings
