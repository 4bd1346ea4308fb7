/*
 * Exercises the recorder that writes captured curves into a dirfile, and the rules for the
 * experiment folders that hold the records. The calls build on each other: setChannels fixes the
 * series and their field names, openDirfile creates the record, appends to recorder.series are
 * written through to it, and closeDirfile ends it. The checks read the record back through a
 * separate handle, so they see what reached the disk rather than what the recorder holds. A
 * refused or failed open shows as a false return, a text in error() and a line on the status
 * output, not as an exception.
 */
#include "app/ExperimentFolder.h"
#include "app/KstGraph.h"

#include "CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace test_kst_graph {

using namespace capture_test;

/// Stands for the activity log the window connects a recorder's status output to.
struct ActivityLog
{
    // Keeps one line per event, so the size of lines is the number of reports.
    void onStatus(const Vyr::ProcessStatusEvent& event) { lines.push_back(event.text); }
    std::vector<std::string> lines;
};

namespace {

// Covers the awkward names: the slash in "X/Adc1" becomes an underscore, while the star in "Odd*"
// is kept and an empty unit still gives "()".
const std::vector<CaptureChannel> curves = {
    {"X", "Volts"}, {"Phase", "Degrees"}, {"Ratio", "X/Adc1"}, {"Odd*", ""}};
// In the same order as curves, because the tests use one index for both lists.
const std::vector<std::string> curveFields = {"X_(Volts)", "Phase_(Degrees)", "Ratio_(X_Adc1)",
                                              "Odd*_()"};

/// The RAW fields of the dirfile in folder, with their type and samples per frame.
struct RawField
{
    std::string name;
    GetData::DataType type;
    unsigned int spf;
    // Orders by name alone, which makes a comparison independent of the order in which the library
    // lists the fields.
    bool operator<(const RawField& other) const { return name < other.name; }
};

// Opens its own read-only handle, so it also works while a recorder has the dirfile open. The
// names are copied into the result because the list belongs to the handle, which goes at the
// return.
std::vector<RawField> rawFields(const std::string& folder)
{
    GetData::Dirfile dirfile(folder.c_str(), GD_RDONLY);
    std::vector<RawField> fields;
    const char** names = dirfile.FieldListByType(GetData::RawEntryType);
    for (unsigned i = 0; i < dirfile.NFieldsByType(GetData::RawEntryType); ++i) {
        fields.push_back(
            {names[i], dirfile.NativeType(names[i]), dirfile.SamplesPerFrame(names[i])});
    }
    std::sort(fields.begin(), fields.end());
    return fields;
}

std::string referenceField(const std::string& folder)
{
    GetData::Dirfile dirfile(folder.c_str(), GD_RDONLY);
    // The entry returned here is owned by the caller, so its name is copied before the delete.
    // Without a reference field the result is empty.
    GetData::RawEntry* reference = dirfile.Reference();
    const std::string name = reference ? reference->Name() : "";
    delete reference;
    return name;
}

} // namespace

class KstGraphTest : public ::testing::Test
{
protected:
    // Connected before the test body runs, so a report from the first call on is seen.
    void SetUp() override { recorder.statusOutput.Connect(&activity, &ActivityLog::onStatus); }

    TempFolder folder;
    // Built from folder and therefore declared after it. The recorder comes last and is destroyed
    // first, while the log it reports to and the folder it writes in still exist.
    const std::string record = folder / "Data/Test000/Async/";
    ActivityLog activity;
    KstGraph recorder;
};

TEST_F(KstGraphTest, FieldNamesCarryTheSanitizedUnit)
{
    recorder.setChannels(curves);
    EXPECT_EQ(recorder.fields(), curveFields);
    EXPECT_EQ(recorder.indexField(), "") << "the default index channel has no unit";
    const std::vector<CaptureChannel> driverCurves = {
        {"X", "Volts"},     {"Y", "Volts"},     {"Mag", "Volts"},    {"Phase", "Degrees"},
        {"Adc1", "Volts"},  {"Adc2", "Volts"},  {"Adc3", "Volts"},   {"Dac1", "Volts"},
        {"Dac2", "Volts"},  {"Noise", "Volts"}, {"Ratio", "X/Adc1"}, {"LogRatio", "LogX/Adc1"},
        {"Event", "Event"}, {"Ref", "Hz"}};
    recorder.setChannels(driverCurves);
    EXPECT_EQ(recorder.fields(),
              (std::vector<std::string>{
                  "X_(Volts)", "Y_(Volts)", "Mag_(Volts)", "Phase_(Degrees)", "Adc1_(Volts)",
                  "Adc2_(Volts)", "Adc3_(Volts)", "Dac1_(Volts)", "Dac2_(Volts)", "Noise_(Volts)",
                  "Ratio_(X_Adc1)", "LogRatio_(LogX_Adc1)", "Event_(Event)", "Ref_(Hz)"}));
    // The colon and the bar are replaced like the slash. An index channel that has a unit gets a
    // field name by the same rule, unlike the default one above.
    recorder.setChannels({"Time", "s"}, {{"a:b", "c|d"}});
    EXPECT_EQ(recorder.fields(), (std::vector<std::string>{"a_b_(c_d)"}));
    EXPECT_EQ(recorder.indexField(), "Time_(s)");
}

TEST_F(KstGraphTest, LiveCaptureIsOnDiskAfterEveryPoint)
{
    recorder.setChannels(curves);
    ASSERT_TRUE(recorder.openDirfile(record));
    EXPECT_TRUE(recorder.isOpen());

    std::vector<RawField> expected;
    for (const std::string& name : curveFields) {
        expected.push_back({name, GetData::Float32, 1});
    }
    // rawFields returns its list sorted by name, so the expected list has to be sorted too before
    // both are compared by position.
    std::sort(expected.begin(), expected.end());
    const std::vector<RawField> fields = rawFields(record);
    ASSERT_EQ(fields.size(), expected.size()) << "one RAW field per channel, no index field";
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].name, expected[i].name);
        EXPECT_EQ(fields[i].type, GetData::Float32) << fields[i].name;
        EXPECT_EQ(fields[i].spf, 1u) << fields[i].name;
    }

    // The values run from 1e-9 to above 12000 and are compared exactly, which works because the
    // fields are stored as 32-bit floats without conversion.
    const std::vector<std::vector<float>> rows = {
        {0.125f, -45.5f, 1e-7f, 3.0f, 99.0f}, // the value beyond the channels is not written
        {1.0e-9f, 180.0f, -2.5f, 0.0f},
        {-0.75f, 0.0f, 12345.678f, 1.0f}};
    for (size_t r = 0; r < rows.size(); ++r) {
        recorder.series.AppendRow(rows[r]);
        // Read through a second handle while the recorder keeps the dirfile open.
        for (size_t c = 0; c < curveFields.size(); ++c) {
            const std::vector<float> values = readField(record, curveFields[c]);
            // After row r each field has to hold r + 1 samples. A sample kept back in a buffer
            // until the close would make the count too small here.
            ASSERT_EQ(values.size(), r + 1) << curveFields[c];
            EXPECT_EQ(values[r], rows[r][c]) << curveFields[c] << " frame " << r;
        }
    }
    EXPECT_EQ(recorder.error(), "");
    EXPECT_TRUE(activity.lines.empty());

    recorder.closeDirfile();
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_EQ(readField(record, "Ratio_(X_Adc1)"), (std::vector<float>{1e-7f, -2.5f, 12345.678f}));
}

TEST_F(KstGraphTest, CompleteCaptureIsWrittenOneCurvePerField)
{
    recorder.setChannels(curves);
    // Given without a trailing slash, unlike record, so both forms have to be accepted.
    const std::string sync = folder / "Data/Test000/Sync";
    ASSERT_TRUE(recorder.openDirfile(sync));
    std::vector<std::vector<float>> columns(curves.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        for (int k = 0; k < 1000; ++k) {
            // Gives each curve its own range, so a swapped column would show: curve 1 runs from
            // 1000 to 1499.5 and curve 2 from 2000 to 2499.5. Halves of this size are exact in a
            // float.
            columns[c].push_back(static_cast<float>(c) * 1000.0f + k * 0.5f);
        }
    }
    recorder.series.AppendColumns(columns);
    recorder.closeDirfile();
    for (size_t c = 0; c < curves.size(); ++c) {
        EXPECT_EQ(readField(sync + "/", curveFields[c]), columns[c]) << curveFields[c];
    }
    EXPECT_EQ(referenceField(sync), "X_(Volts)") << "libgetdata's default: the first field";
}

TEST_F(KstGraphTest, IndexChannelWithUnitBecomesTheReferenceField)
{
    recorder.setChannels({"Time", "s"}, {{"X", "Volts"}});
    ASSERT_TRUE(recorder.openDirfile(record));
    const std::vector<RawField> fields = rawFields(record);
    // The index field comes on top of the one curve, whereas the default index channel adds no
    // field.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(referenceField(record), "Time_(s)");
    recorder.series.AppendRow({4.0f});
    EXPECT_EQ(readField(record, "X_(Volts)"), (std::vector<float>{4.0f}));
    EXPECT_EQ(storedSamples(record, "Time_(s)"), 0u) << "nothing feeds the index series";
}

TEST_F(KstGraphTest, NewChannelsReplaceTheOldConnections)
{
    recorder.setChannels({"Time", "s"}, {{"X", "Volts"}});
    // The channel list without an index takes back the "Time" channel set just before. Its field
    // is not created, and its series loses the connection to the record.
    recorder.setChannels({{"X", "Volts"}, {"Y", "Volts"}});
    EXPECT_FALSE(recorder.series.index.appendOutput.IsConnected());
    ASSERT_TRUE(recorder.openDirfile(record));
    recorder.series.AppendRow({1, 2});
    // Appended to the index series by hand: it stays in memory, and the record still has only the
    // fields X and Y.
    recorder.series.index.Append(5.0f);
    EXPECT_EQ(readField(record, "X_(Volts)"), (std::vector<float>{1}));
    EXPECT_EQ(readField(record, "Y_(Volts)"), (std::vector<float>{2}));
    EXPECT_EQ(rawFields(record).size(), 2u);
}

TEST_F(KstGraphTest, WritesWithoutDirfileAreIgnored)
{
    recorder.setChannels(curves);
    recorder.series.AppendRow({1, 2, 3, 4});
    float value = 1;
    // A write without an open dirfile returns false but is no error, so error() stays empty.
    // Captures can thus run without a record.
    EXPECT_FALSE(recorder.putData("X_(Volts)", 0, &value, 1));
    EXPECT_EQ(recorder.error(), "");
    EXPECT_EQ(recorder.series.series[0].count, 1u) << "the series keep the capture's data";
}

TEST_F(KstGraphTest, ExistingRecordIsKeptWithoutConfirmation)
{
    recorder.setChannels(curves);
    ASSERT_TRUE(recorder.openDirfile(record));
    recorder.series.AppendRow({1, 2, 3, 4});
    recorder.closeDirfile();
    // A file of another origin inside the record folder, to show that a refused open leaves the
    // whole folder alone. The temporary stream is closed at the end of the statement.
    std::ofstream(record + "notes.txt") << "kept";

    recorder.setChannels(curves);
    // Without the second argument an existing record is not overwritten.
    EXPECT_FALSE(recorder.openDirfile(record));
    EXPECT_FALSE(recorder.isOpen());
    ASSERT_EQ(activity.lines.size(), 1u);
    EXPECT_NE(activity.lines[0].find("already holds a record"), std::string::npos)
        << activity.lines[0];
    EXPECT_EQ(recorder.error(), activity.lines[0]);
    // After the refusal the recorder has no dirfile, so this row goes to the series in memory and
    // the file keeps its single sample.
    recorder.series.AppendRow({9, 9, 9, 9});
    EXPECT_EQ(readField(record, "X_(Volts)"), (std::vector<float>{1})) << "the old record stays";
    EXPECT_EQ(readFile(record + "notes.txt"), "kept");

    // Confirmed: the record is emptied and written anew, as the format has it.
    recorder.setChannels(curves);
    // The second argument confirms the overwriting. The field then holds {7} and not {1, 7}, so
    // the old samples are gone rather than continued.
    ASSERT_TRUE(recorder.openDirfile(record, true));
    recorder.series.AppendRow({7, 7, 7, 7});
    EXPECT_EQ(readField(record, "X_(Volts)"), (std::vector<float>{7}));
}

TEST_F(KstGraphTest, FolderErrorsAreReportedNotThrown)
{
    recorder.setChannels(curves);
    // A plain file in the middle of the path makes creating the folder fail whatever rights the
    // user has.
    std::ofstream(folder / "blocker") << "a file where a folder should be";
    // Starts as true, so that the false checked below can only come from the call.
    bool opened = true;
    EXPECT_NO_THROW(opened = recorder.openDirfile(folder / "blocker/Async"));
    EXPECT_FALSE(opened);
    ASSERT_EQ(activity.lines.size(), 1u);
    EXPECT_NE(activity.lines[0].find("Cannot create the capture record folder"), std::string::npos)
        << activity.lines[0];
    EXPECT_NO_THROW(recorder.series.AppendRow({1, 2, 3, 4}));
    EXPECT_EQ(recorder.series.series[3].count, 1u);
}

TEST_F(KstGraphTest, FolderLeavingItsParentIsRefused)
{
    recorder.setChannels(curves);
    // The two ".." steps climb from inner/Data back to the temporary folder, and the rest would
    // land in escaped/Async beside inner. That neither folder exists afterwards shows the path is
    // checked before anything is created.
    EXPECT_FALSE(recorder.openDirfile(folder / "inner/Data/../../escaped/Async/"));
    EXPECT_FALSE(Poco::File(folder / "escaped").exists());
    EXPECT_FALSE(Poco::File(folder / "inner").exists());
    ASSERT_EQ(activity.lines.size(), 1u);
    // An empty path is refused as well and adds its own report, the second line.
    EXPECT_FALSE(recorder.openDirfile(""));
    EXPECT_EQ(activity.lines.size(), 2u);
}

TEST_F(KstGraphTest, FirstWriteFailureOfARecordReachesTheLog)
{
    recorder.setChannels(curves);
    ASSERT_TRUE(recorder.openDirfile(record));
    // Takes the folder away under the open dirfile, so that the writes that follow fail. Two rows
    // of four values are appended, yet the log gets one line.
    Poco::File(folder / "Data").remove(true);
    recorder.series.AppendRow({1, 2, 3, 4});
    recorder.series.AppendRow({1, 2, 3, 4});
    EXPECT_NE(recorder.error(), "");
    ASSERT_EQ(activity.lines.size(), 1u) << "one report, not one per sample";
    EXPECT_NE(activity.lines[0].find("Cannot write the capture record"), std::string::npos);
}

TEST_F(KstGraphTest, StatusWithoutTargetGoesNowhere)
{
    // The reason has to be kept in error() whether or not anything listens to the status output.
    recorder.statusOutput.Disconnect();
    recorder.setChannels(curves);
    EXPECT_FALSE(recorder.openDirfile(""));
    EXPECT_TRUE(activity.lines.empty());
    EXPECT_NE(recorder.error(), "");
}

TEST_F(KstGraphTest, NameSurvivesTheCloseAndFailedOpens)
{
    recorder.setChannels(curves);
    ASSERT_TRUE(recorder.openDirfile(record));
    const std::string name = recorder.name();
    // Compared as directory paths, so that a trailing slash makes no difference.
    EXPECT_EQ(Poco::Path(name).makeDirectory().toString(),
              Poco::Path(record).makeDirectory().toString());
    recorder.closeDirfile();
    EXPECT_EQ(recorder.name(), name);
    EXPECT_FALSE(recorder.openDirfile(record)); // exists, not confirmed
    EXPECT_EQ(recorder.name(), name);
    // One level above the record: for Data/Test000/Async that is Data/Test000.
    EXPECT_EQ(Poco::Path::forDirectory(recorder.parentFolder()).toString(),
              Poco::Path::forDirectory(folder / "Data/Test000/").toString());
}

TEST_F(KstGraphTest, PlotterGetsTheRecordPathAsOnlyArgument)
{
    // kstPath is shared with other tests, so the last line puts this value back.
    const std::string saved = kstPath;
    writeStub(folder / "kst2", folder / "args.log", 30);
    kstPath = folder / "kst2";
    recorder.setChannels(curves);
    ASSERT_TRUE(recorder.openDirfile(record));
    recorder.closeDirfile();
    recorder.launchPlotter();
    // Waits for the stub's log before reading it, because the program runs on its own and
    // launchPlotter does not wait for it to get that far.
    EXPECT_EQ(loggedArguments(waitForRuns(folder / "args.log", 1), 0),
              (std::vector<std::string>{recorder.name()}));

    // An index channel with a unit adds "-x" and the field name ahead of the path, both in one
    // argument. The two runs share a log, so this one is read at position 1. The record is still
    // open at the launch, unlike the first.
    KstGraph timed;
    timed.setChannels({"Time", "s"}, {{"X", "Volts"}});
    ASSERT_TRUE(timed.openDirfile(folder / "Data/Timed000/Async"));
    timed.launchPlotter();
    EXPECT_EQ(loggedArguments(waitForRuns(folder / "args.log", 2), 1),
              (std::vector<std::string>{"-x Time_(s)", timed.name()}));
    kstPath = saved;
}

TEST(ExperimentFolder, NameMustStayOneFolderUnderData)
{
    // Dots are allowed inside a name, as in "x..y", but not at its start. Both kinds of slash are
    // refused. The empty name passes. For a refused name path() gives an empty string, so the
    // caller gets no folder to use.
    const struct
    {
        std::string name;
        bool accepted;
    } cases[] = {
        {"Test", true},     {"My run 5", true}, {"x..y", true},  {"", true},
        {"a/b", false},     {"../x", false},    {"..", false},   {".", false},
        {".hidden", false}, {"a\\b", false},    {"/abs", false}, {"C:\\temp", false},
    };
    for (const auto& c : cases) {
        const std::string message = ExperimentFolder::checkName(c.name);
        EXPECT_EQ(message.empty(), c.accepted) << c.name;
        EXPECT_EQ(ExperimentFolder::path(c.name, 0).empty(), !c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_NE(message.find(c.name), std::string::npos) << message;
        }
    }
}

TEST(ExperimentFolder, Layout)
{
    // The number is padded to at least three digits: 0 gives 000 and 7 gives 007, while 1234 keeps
    // its four.
    EXPECT_EQ(ExperimentFolder::path("Test", 0), "Data/Test000/");
    EXPECT_EQ(ExperimentFolder::path("Test", 0, "Async"), "Data/Test000/Async/");
    EXPECT_EQ(ExperimentFolder::path("Test", 7, "Sync"), "Data/Test007/Sync/");
    EXPECT_EQ(ExperimentFolder::path("Test", 1234), "Data/Test1234/");
}

TEST(ExperimentFolder, HoldsRecordWhenAnyPartExists)
{
    TempFolder folder;
    // The paths of ExperimentFolder are relative, so the test works inside its own temporary
    // folder.
    WorkingFolder here(folder.path);
    EXPECT_FALSE(ExperimentFolder::holdsRecord("Test", 0));
    KstGraph recorder;
    recorder.setChannels({{"X", "Volts"}});
    // Only the Sync part is made. One part is enough for the number to count as taken.
    ASSERT_TRUE(recorder.openDirfile(ExperimentFolder::path("Test", 0, "Sync")));
    recorder.closeDirfile();
    EXPECT_TRUE(ExperimentFolder::holdsRecord("Test", 0));
    EXPECT_FALSE(ExperimentFolder::holdsRecord("Test", 1));
    Poco::File("Data/Test001").createDirectories();
    // A configuration file without any dirfile also counts, so its experiment number is not
    // reused.
    std::ofstream("Data/Test001/Config.ini") << "[x]\n";
    EXPECT_TRUE(ExperimentFolder::holdsRecord("Test", 1));
    // A name that checkName refuses answers false instead of being looked up outside Data.
    EXPECT_FALSE(ExperimentFolder::holdsRecord("../Test", 0));
    EXPECT_TRUE(Poco::File("Data/Test000/Sync/format").exists())
        << "relative to the working folder";
}

} // namespace test_kst_graph
