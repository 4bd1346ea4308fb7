// The application controller against the simulated amplifier: discovery and its log,
// opening (a position outside the list refused), reading the whole state into the
// settings record and writing it back, the poll, the hand-over of worker-thread results
// under the record's lock, faults in the window's callbacks, and the capture folder.
#include "AppTestSupport.h"
#include "app/ApplicationIo.h"

#include <Poco/Exception.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace test_applicationio {

using AppTest::ListedAmplifier;
using AppTest::WaitFor;
using AppTest::Workspace;

namespace {

/// Records every callback; InstrumentListChanged runs `onListChanged` when set.
class RecordingUi : public IUserInterface
{
public:
    void AppendLog(const std::string& text) override { log.push_back(text); }
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void GuiToSettings() override {}
    void SettingsToGui() override {}
    void InstrumentListChanged() override
    {
        ++listChanges;
        if (onListChanged)
            onListChanged();
    }
    void ConfigurationRead() override { ++configurationReads; }
    void MeasurementUpdated() override { ++measurements; }
    void VirtualReferenceEnabled() override {}
    void SweepComplete(const Vyr::ProcessCompletionEvent&) override {}
    void CaptureComplete(const Vyr::SR7265CaptureEvent&) override {}
    void ExperimentFinished() override {}
    void CaptureEnded() override {}
    void GraphAppend(const Vyr::SR7265GraphEvent&) override {}
    void SetProgress(int percent) override { progress.push_back(percent); }
    void InstrumentLost() override { ++losses; }

    bool Logged(const std::string& text) const
    {
        return std::find(log.begin(), log.end(), text) != log.end();
    }

    std::vector<std::string> log;
    std::vector<std::string> statuses;
    std::vector<int> progress;
    int listChanges = 0;
    int configurationReads = 0;
    int measurements = 0;
    int losses = 0;
    std::function<void()> onListChanged;
};

std::string FirstWord(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    return word;
}

class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lia.started);
        io = std::make_unique<ApplicationIo>(&ui, workspace.SettingsFile());
    }

    /// Runs a discovery of the TCPIP bus to its end.
    void Discover()
    {
        const int before = ui.listChanges;
        io->Discover(AppTest::TcpipExpression);
        ASSERT_TRUE(WaitFor([&] { return ui.listChanges > before; }));
    }

    /// Opens the amplifier found; with settle, then ends the open's interrogation (the
    /// driver's support thread reads the whole state when it runs its jobs) and forgets
    /// what it sent and raised, so a test sees only its own traffic.
    void DiscoverAndOpen(bool settle = true)
    {
        Discover();
        ForgetLines(); // the identification of the scan
        ASSERT_TRUE(io->Open(0));
        ASSERT_TRUE(lia.server.WaitForLines(handled + 1, 20000));
        ASSERT_FALSE(lia.Sim().ReceivedLines().empty());
        EXPECT_EQ(lia.Sim().ReceivedLines()[0], "MSK 0");
        if (!settle)
            return;
        io->driver->StopThreads();
        // The parked jobs raise nothing more: what they raised is delivered now, however
        // late a loaded machine ran them.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ForgetLines();
        ui.configurationReads = 0;
        ui.progress.clear();
        ui.statuses.clear();
    }

    /// The lines the amplifier received since the last call, once `count` have arrived.
    std::vector<std::string> Lines(std::size_t count)
    {
        EXPECT_TRUE(lia.server.WaitForLines(handled + count, 20000));
        handled = lia.server.LinesHandled();
        return lia.Sim().TakeReceivedLines();
    }
    void ForgetLines()
    {
        handled = lia.server.LinesHandled();
        lia.Sim().ClearLog();
    }

    /// The first count setting lines of a written set, without the queries and the slow
    /// commands (reference mode, automatic gain), which the driver's support thread sends
    /// on its own schedule.
    std::vector<std::string> SetLines(std::size_t count)
    {
        std::vector<std::string> set;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (set.size() < count && std::chrono::steady_clock::now() < limit) {
            for (const auto& line : Lines(1)) {
                const std::string word = FirstWord(line);
                if (AppTest::IsSettingLine(line) && word != "REFMODE" && word != "AUTOMATIC" &&
                    set.size() < count)
                    set.push_back(line);
            }
        }
        return set;
    }

    /// A configuration file of the whole record as it stands.
    std::string WholeRecordFile()
    {
        const std::string path = workspace.PathOf("Whole.ini");
        EXPECT_TRUE(io->settings.SaveAs(path));
        return path;
    }

    /// Opens the amplifier over its serial port (a pseudo-terminal) and waits for the
    /// open's read of the state.
    void OpenSerial()
    {
        ASSERT_TRUE(lia.server.StartPty());
        Vyr::ResourceRecord serial;
        serial.resourceName = lia.server.PtyResourceName();
        serial.interfaceType = Vyr::InterfaceAsrl;
        serial.busName = Vyr::BusNameOf(Vyr::InterfaceAsrl);
        serial.model = "7265";
        io->instrument.scpi.SetResources({serial});
        ASSERT_TRUE(io->Open(0));
        ASSERT_TRUE(WaitFor([&] { return ui.configurationReads == 1; }));
    }

    /// Runs a handler as the driver's worker threads do: on a thread of its own.
    static void OnWorker(const std::function<void()>& handler)
    {
        std::thread worker(handler);
        worker.join();
    }

    Workspace workspace;
    ListedAmplifier lia{workspace};
    RecordingUi ui;
    std::unique_ptr<ApplicationIo> io;
    std::size_t handled = 0;
};

TEST_F(ControllerTest, DiscoveryLogsEachStepAndListsTheAmplifier)
{
    Discover();
    ASSERT_GE(ui.log.size(), 4u);
    EXPECT_EQ(ui.log[0], "Instrument disconnected.");
    EXPECT_EQ(ui.log[1], "Scanning (TCPIP)?*INSTR for devices...");
    const Vyr::StringList list = io->InstrumentList();
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.At(0).rfind("7265", 0), 0u) << list.At(0);
    EXPECT_EQ(ui.log[2], "Device " + list.At(0) + " discovered");
    EXPECT_EQ(ui.log.back(), "Instrument discovery complete.");
    EXPECT_EQ(ui.listChanges, 1);
}

TEST_F(ControllerTest, DiscoveryFindingNothingSaysSoAndStillRefreshesTheList)
{
    workspace.ListResources({});
    Discover();
    EXPECT_EQ(io->InstrumentList().Count(), 0u);
    EXPECT_EQ(ui.log.back(), "No instruments detected!");
}

TEST_F(ControllerTest, DiscoveringWhileOpenClosesFirst)
{
    DiscoverAndOpen();
    ui.log.clear();
    Discover();
    EXPECT_FALSE(io->driver->IsOpen());
    ASSERT_GE(ui.log.size(), 2u);
    EXPECT_EQ(ui.log[0], "Instrument disconnected.");
    EXPECT_EQ(ui.log[1], "Scanning (TCPIP)?*INSTR for devices...");
}

TEST_F(ControllerTest, OpenSetsUpTheSessionAndAsksForTheWholeState)
{
    DiscoverAndOpen(false);
    EXPECT_TRUE(io->driver->IsOpen());
    // The interrogation with an empty command: only wait for the instrument, send nothing.
    // Requested, or (when the driver runs its jobs) already run to its end.
    EXPECT_TRUE(WaitFor([&] {
        return (io->driver->JobRequests() & Vyr::SR7265::InterrogateRequest) != 0 ||
               ui.configurationReads == 1;
    }));
    EXPECT_EQ(io->driver->PendingCommand(), "");

    io->driver->StopThreads();
    io->Close();
    EXPECT_FALSE(io->driver->IsOpen());
    EXPECT_EQ(ui.log.back(), "Instrument disconnected.");

    // Reopening replaces the outputs' targets: one raise, one delivery.
    ASSERT_TRUE(io->Open(0));
    io->driver->RaiseStatus("one");
    io->driver->RaiseLog("two");
    EXPECT_EQ(std::count(ui.statuses.begin(), ui.statuses.end(), "one"), 1);
    EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "two"), 1);
}

// Over a serial port there is no serial poll: the driver asks "ST", and the open's wait
// for the instrument ends as over HiSLIP, followed by the read of the whole state.
TEST_F(ControllerTest, OpenReadsTheWholeStateOverTheSerialPortToo)
{
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.channel[0].timeConstant = 7; });
    OpenSerial();
    ASSERT_FALSE(HasFatalFailure());
    {
        const auto guard = io->settings.Lock();
        EXPECT_EQ(io->settings.Model, "7265");
        EXPECT_EQ(io->settings.TimeConstant[0], 7);
    }
    const auto lines = lia.Sim().ReceivedLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ST"), lines.end());
    // The status text comes through its own output, not with the state read.
    EXPECT_TRUE(WaitFor([&] {
        return std::find(ui.statuses.begin(), ui.statuses.end(), "ok") != ui.statuses.end();
    }));
}

TEST_F(ControllerTest, ThePollsUnansweredStatusReadIsLoggedWithWhatItAsked)
{
    OpenSerial();
    ASSERT_FALSE(HasFatalFailure());
    io->driver->SetTimeout(300);
    lia.Sim().DropReplies("ST");
    io->driver->SetPolling(true);
    EXPECT_TRUE(WaitFor([&] { return ui.Logged("Timeout error: no reply to \"ST\""); }, 60000));
    io->driver->SetPolling(false);
}

TEST_F(ControllerTest, OpenRefusesAPositionOutsideTheList)
{
    // Nothing discovered yet, then a list of one.
    for (bool discovered : {false, true}) {
        if (discovered)
            Discover();
        for (int index : {-1, 1, 7}) {
            if (!discovered && index > 1)
                continue;
            ui.log.clear();
            ForgetLines();
            EXPECT_FALSE(io->Open(index)) << index;
            EXPECT_FALSE(io->driver->IsOpen());
            EXPECT_EQ(io->driver->JobRequests() & Vyr::SR7265::InterrogateRequest, 0u);
            // The reason: nothing to open, nothing selected, or a position past the end.
            const std::string why =
                !discovered ? "No instrument to open: the last discovery found none "
                              "(Discover searches again)."
                : index < 0 ? "No instrument to open: none is selected in the list."
                            : "No instrument at position " + std::to_string(index) +
                                  " of the list: nothing opened.";
            EXPECT_TRUE(ui.Logged(why)) << index;
            EXPECT_EQ(ui.log.back(), "Instrument disconnected.");
        }
    }
    EXPECT_TRUE(lia.Sim().ReceivedLines().empty());
}

TEST_F(ControllerTest, OpeningAnAmplifierThatIsGoneFailsAndSaysSo)
{
    Discover();
    const std::string resource = lia.server.HislipResourceName();
    lia.server.Stop();
    ui.log.clear();
    EXPECT_FALSE(io->Open(0));
    EXPECT_FALSE(io->driver->IsOpen());
    // Why, before the state it leaves.
    ASSERT_GE(ui.log.size(), 2u);
    EXPECT_EQ(ui.log[ui.log.size() - 2], "Could not open " + resource +
                                             ": VI_ERROR_RSRC_NFOUND: The resource is not "
                                             "present.");
    EXPECT_EQ(ui.log.back(), "Instrument disconnected.");
    EXPECT_EQ(io->driver->JobRequests() & Vyr::SR7265::InterrogateRequest, 0u);
}

TEST_F(ControllerTest, ReadAllCopiesTheStateAndTheSecondChannelOnlyInADualMode)
{
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.channel[0].timeConstant = 7;
        s.channel[0].sensitivity = 21; // index 20
        s.channel[0].slope = 3;
        s.channel[1].timeConstant = 4;
        s.oscFrequencyMilli = 1234500;
        s.acGain = 6;
        s.digitalPort = 0x05;
        s.rearOutput = {3, 4};
        s.lights = false;
    });
    DiscoverAndOpen();
    {
        const auto guard = io->settings.Lock();
        io->settings.TimeConstant[1] = 29;
    }
    io->ReadAllFromInstrument();
    {
        const ApplicationSettings& s = io->settings;
        EXPECT_EQ(s.Model, "7265");
        EXPECT_FALSE(s.Firmware.empty());
        EXPECT_EQ(s.ReferenceMode, 0);
        EXPECT_EQ(s.TimeConstant, (std::vector<int>{7, 29})); // single: element 1 kept
        EXPECT_EQ(s.Sensitivity[0], 20);
        EXPECT_EQ(s.Slope[0], 3);
        EXPECT_FLOAT_EQ(s.Frequency, 1234.5f);
        EXPECT_EQ(s.AcGain, 6);
        EXPECT_EQ(s.Digital, (std::vector<char>{1, 0, 1, 0, 0, 0, 0, 0}));
        EXPECT_EQ(s.Channel, (std::vector<int>{3, 4}));
        EXPECT_FALSE(s.Backlight);
        EXPECT_EQ(s.Dac.size(), 4u);
    }

    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.referenceMode = 1; });
    io->ReadAllFromInstrument();
    EXPECT_EQ(io->settings.ReferenceMode, 1);
    EXPECT_EQ(io->settings.TimeConstant, (std::vector<int>{7, 4}));
    EXPECT_EQ(io->settings.Sensitivity.size(), 2u);
}

TEST_F(ControllerTest, NothingIsReadWrittenOrPolledWhileClosed)
{
    io->settings.Model = "before";
    io->ReadAllFromInstrument();
    io->WriteAllToInstrument();
    OnWorker([this] { io->OnPoll(Plexcast::NotifyEvent()); });
    OnWorker([this] { io->OnConfigurationRead(Plexcast::NotifyEvent()); });
    QTest::qWait(50);
    EXPECT_EQ(io->settings.Model, "before");
    EXPECT_EQ(ui.measurements, 0);
    EXPECT_EQ(ui.configurationReads, 0);
}

TEST_F(ControllerTest, AWholeFileLoadedSendsEverySettingInOrderThenNotifies)
{
    DiscoverAndOpen();
    {
        const auto guard = io->settings.Lock();
        io->settings.ReferenceMode = 0;
        io->settings.TimeConstant = {12, 3};
        io->settings.Frequency = 2500;
        io->settings.Digital[0] = 1;
    }
    const std::string file = WholeRecordFile();
    ForgetLines();
    // The driver's configuration-load job reads the amplifier's state, then writes the
    // set under the I/O lock; the slow commands it queues follow the whole set.
    const ApplicationIo::Loading loading = io->LoadConfiguration(file);
    EXPECT_TRUE(loading.sent);
    EXPECT_EQ(loading.unusable, 0u);
    ASSERT_TRUE(WaitFor([&] { return ui.configurationReads >= 1; }));
    // The reference mode and automatic gain are slow commands: the support thread sends
    // them. Each digital bit is written after a read of the port.
    std::vector<std::string> expected = {
        "IE",      "REFN",    "SYNCOSC", "REFP.",  "FET",    "VMODE",   "FLOAT",   "IMODE",
        "SEN",     "CP",      "ACGAIN",  "LF",     "RANGE",  "SLOPE",   "TC",      "SYNC",
        "FASTMAG", "XOF",     "YOF",     "CH",     "CH",     "DEFEQU",  "C1",      "C2",
        "DEFEQU",  "C1",      "C2",      "OA.",    "OF.",    "FSTART.", "FSTOP.",  "FSTEP.",
        "VRLOCK",  "ASTART.", "ASTOP.",  "ASTEP.", "SRATE.", "TADC",    "ADC3TIME"};
    for (int i = 0; i < 4; ++i)
        expected.push_back("DAC.");
    for (int i = 0; i < 8; ++i)
        expected.push_back("BYTE");
    expected.push_back("LTS");
    const std::vector<std::string> lines = SetLines(expected.size());
    std::vector<std::string> words;
    for (const auto& line : lines)
        words.push_back(FirstWord(line));
    EXPECT_EQ(words, expected);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TC 12"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "OF. 2500"), lines.end());
}

TEST_F(ControllerTest, AWholeFileLoadedInADualModeAlsoWritesTheSecondChannel)
{
    DiscoverAndOpen();
    {
        const auto guard = io->settings.Lock();
        io->settings.ReferenceMode = 1;
        io->settings.TimeConstant = {12, 3};
    }
    const std::string file = WholeRecordFile();
    ForgetLines();
    io->LoadConfiguration(file);
    // The reference-mode change runs on the support thread beside the set; the second
    // channel's lines come last, in this order, with the second channel's values.
    const std::vector<std::string> second = {"REFN2 0", "REFP2. 0.000", "SEN2 27", "SLOPE2 1",
                                             "TC2 3",   "XOF2 0 0",     "YOF2 0 0"};
    std::vector<std::string> lines;
    std::size_t found = 0;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& line : Lines(0)) {
            lines.push_back(line);
            if (found < second.size() && line == second[found])
                ++found;
        }
        return found == second.size();
    }));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TC1 12"), lines.end());
}

TEST_F(ControllerTest, APartialFileSendsWhatItNamesWithTheRestOfEachSettingAsTheAmplifierHoldsIt)
{
    DiscoverAndOpen();
    // Changed beside the controller since its last read: the record lags the amplifier.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.channel[0].timeConstant = 7;
        s.lineFilter = 3;
        s.lineFifty = true;
    });
    const std::string file = workspace.PathOf("Part.ini");
    std::ofstream(file) << "Amplitude=0.7\nLineFilter50Hz=0\n";
    ForgetLines();
    const ApplicationIo::Loading loading = io->LoadConfiguration(file);
    EXPECT_EQ(loading.members,
              (std::set<const void*>{&io->settings.Amplitude, &io->settings.LineFilter50Hz}));
    EXPECT_EQ(loading.unusable, 0u);
    EXPECT_TRUE(loading.sent);
    // No slow setting follows: the load's own end closes what waits for it.
    ASSERT_TRUE(WaitFor([&] { return !ui.progress.empty() && ui.progress.back() == 100; }));
    EXPECT_EQ(ui.configurationReads, 1);
    // The centre goes out with the filter the amplifier holds, not the record's older one.
    EXPECT_EQ(AppTest::SettingLines(Lines(0)), (std::vector<std::string>{"LF 3 0", "OA. 0.7"}));
    EXPECT_EQ(lia.Sim().GetSettings().channel[0].timeConstant, 7);
    {
        const auto guard = io->settings.Lock();
        EXPECT_EQ(io->settings.TimeConstant[0], 7);
        EXPECT_EQ(io->settings.LineFilterType, 3);
        EXPECT_FALSE(io->settings.LineFilter50Hz);
        EXPECT_FLOAT_EQ(io->settings.Amplitude, 0.7f);
        // What the window's closing line says once the lines have gone out: the file and
        // its count, and nothing the amplifier did not take.
        ASSERT_EQ(io->loadReports.size(), 1u);
        EXPECT_EQ(io->loadReports[0].files,
                  (std::vector<std::pair<std::string, std::size_t>>{{file, 2}}));
        EXPECT_TRUE(io->loadReports[0].settings.empty());
        EXPECT_TRUE(io->loadReports[0].slow.empty());
    }
}

TEST_F(ControllerTest, AFileOfWhichNothingCanBeUsedChangesAndSendsNothing)
{
    DiscoverAndOpen();
    const std::string refused = workspace.PathOf("Refused.ini");
    std::ofstream(refused) << "Frequency=banana\nAmplitude=9\nNoSuchSetting=1\n";
    const std::string empty = workspace.PathOf("Empty.ini");
    std::ofstream(empty) << "\n";
    const std::string missing = workspace.PathOf("Missing.ini");
    const struct
    {
        std::string path;
        std::string said;
    } cases[] = {
        {refused,
         "No entry of " + refused + " could be used (the log names them); no setting was changed."},
        {empty, empty + " holds no setting to load; no setting was changed."},
        {missing,
         "Could not read " + missing + ": No such file or directory; no setting was changed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        {
            const auto guard = io->settings.Lock();
            io->settings.Frequency = 2300; // an entry not saved
            io->settings.Amplitude = 0.5f;
        }
        ui.statuses.clear();
        ForgetLines();
        const ApplicationIo::Loading loading = io->LoadConfiguration(c.path);
        EXPECT_TRUE(loading.members.empty());
        EXPECT_FALSE(loading.sent);
        EXPECT_EQ(io->driver->JobRequests() & Vyr::SR7265::SupportRequests, 0u);
        EXPECT_TRUE(ui.Logged(c.said));
        ASSERT_FALSE(ui.statuses.empty());
        EXPECT_EQ(ui.statuses.back(), c.said);
        const auto guard = io->settings.Lock();
        EXPECT_FLOAT_EQ(io->settings.Frequency, 2300.0f);
        EXPECT_FLOAT_EQ(io->settings.Amplitude, 0.5f);
    }
    EXPECT_TRUE(ui.Logged(refused + ": Oscillator amplitude: 9 is outside 0 to 5; kept 0.5."));
    EXPECT_TRUE(lia.Sim().ReceivedLines().empty());
}

TEST_F(ControllerTest, PollStoresTheReadingsAndNotifiesTheWindowOnce)
{
    DiscoverAndOpen();
    {
        const auto guard = io->settings.Lock();
        io->settings.ToDisplay = {14, 13};
    }
    OnWorker([this] { io->OnPoll(Plexcast::NotifyEvent()); });
    ASSERT_TRUE(WaitFor([&] { return ui.measurements == 1; }));
    const ApplicationSettings::PollReadings r = io->settings.Readings();
    EXPECT_NE(r.DisplayText[0].find("Hz"), std::string::npos) << r.DisplayText[0];
    EXPECT_NE(r.DisplayText[1].find("V/rHz"), std::string::npos) << r.DisplayText[1];
    EXPECT_FLOAT_EQ(r.OscillatorFrequencyReading, 1000.0f);
    EXPECT_FLOAT_EQ(r.OscillatorAmplitudeReading, 1.0f);
    EXPECT_GT(r.NoiseBandwidth, 0.0f);
    EXPECT_FALSE(std::isnan(r.AdcVolts[2]));
    QTest::qWait(50);
    EXPECT_EQ(ui.measurements, 1);
}

// A reply without a number (a garbled line, a bare line end) is no reading of 0: the
// reading is NaN (its display text empty) and the poll's others are stored as ever.
TEST_F(ControllerTest, APollReadingWithoutANumberIsNaNAndTheOthersAreStored)
{
    using R = ApplicationSettings::PollReadings;
    struct Case
    {
        const char* mnemonic;
        const char* reply;
        std::function<std::vector<float>(const R&)> unread;
        std::function<std::vector<float>(const R&)> read;
    };
    const Case cases[] = {
        {"X", "#?x", [](const R& r) { return std::vector<float>{r.MeasuredX}; },
         [](const R& r) {
             return std::vector<float>{r.MeasuredY, r.MeasuredPhase};
         }},
        {"ENBW", "", [](const R& r) { return std::vector<float>{r.NoiseBandwidth}; },
         [](const R& r) { return std::vector<float>{r.NoiseDensity}; }},
        {"ADC", "#?x",
         [](const R& r) {
             return std::vector<float>{r.AdcVolts.begin(), r.AdcVolts.end()};
         },
         [](const R& r) { return std::vector<float>{r.OscillatorFrequencyReading}; }},
        {"OF", "", [](const R& r) { return std::vector<float>{r.OscillatorFrequencyReading}; },
         [](const R& r) {
             return std::vector<float>{r.OscillatorAmplitudeReading, r.ReferenceFrequencyReading};
         }},
        {"NHZ", "#?x", [](const R& r) { return std::vector<float>{r.NoiseDensity}; },
         [](const R& r) {
             return std::vector<float>{r.MeasuredX, r.AdcVolts[0]};
         }},
    };
    Vyr::Sim7265::Signal signal = Vyr::Sim7265::Signal::Loopback(0.3, 30.0);
    signal.noiseDensity = 0.02;
    signal.adc = {0.5, -0.25, 3.0};
    lia.Sim().SetSignal(signal); // no reading is 0
    DiscoverAndOpen();
    {
        const auto guard = io->settings.Lock();
        io->settings.ToDisplay = {0, 13}; // X in percent, the noise density
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        lia.Sim().GarbleReplies(c.mnemonic, c.reply, 0);
        const int before = ui.measurements;
        OnWorker([this] { io->OnPoll(Plexcast::NotifyEvent()); });
        ASSERT_TRUE(WaitFor([&] { return ui.measurements == before + 1; }));
        lia.Sim().ClearReplyFaults();
        const R r = io->settings.Readings();
        for (float v : c.unread(r))
            EXPECT_TRUE(std::isnan(v)) << v;
        for (float v : c.read(r))
            EXPECT_TRUE(std::isfinite(v) && v != 0.0f) << v;
        const std::string mnemonic = c.mnemonic;
        EXPECT_EQ(r.DisplayText[0].empty(), mnemonic == "X") << r.DisplayText[0];
        EXPECT_EQ(r.DisplayText[1].empty(), mnemonic == "NHZ") << r.DisplayText[1];
    }
}

// A reading that gets no reply at all drops the poll: the readings before it stay, and
// nothing more is asked, each would wait out the time-out.
TEST_F(ControllerTest, APollReadingWithoutAReplyLeavesTheLastReadingsAndAsksNoMore)
{
    DiscoverAndOpen();
    OnWorker([this] { io->OnPoll(Plexcast::NotifyEvent()); });
    ASSERT_TRUE(WaitFor([&] { return ui.measurements == 1; }));
    const float frequency = io->settings.Readings().OscillatorFrequencyReading;
    ASSERT_FLOAT_EQ(frequency, 1000.0f);
    {
        const Vyr::ScpiBase::IoLock lock(*io->driver);
        io->driver->SetTimeout(500);
    }
    ForgetLines();
    lia.Sim().DropReplies("OA");
    OnWorker([this] { io->OnPoll(Plexcast::NotifyEvent()); });
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.measurements, 1);
    EXPECT_FLOAT_EQ(io->settings.Readings().OscillatorFrequencyReading, frequency);
    const std::vector<std::string> lines = lia.Sim().ReceivedLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "OA.");
}

// A setting whose reply holds no number keeps the record's value (the 0 the driver reads
// may be a real setting: AC gain 0, time constant 0), is named, and is listed until the
// next state read or a write of every setting.
TEST_F(ControllerTest, ReadAllKeepsAndNamesTheSettingsItGotNoNumberFor)
{
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.channel[0].timeConstant = 7;
        s.oscFrequencyMilli = 1234500;
        s.acGain = 6;
    });
    DiscoverAndOpen();
    {
        const auto guard = io->settings.Lock();
        io->settings.TimeConstant[0] = 3;
        io->settings.Frequency = 250;
        io->settings.AcGain = 2;
    }
    const auto unread = [&] {
        std::vector<std::string> names;
        const auto guard = io->settings.Lock();
        for (const InstrumentSetting* setting : io->unreadSettings)
            names.push_back(setting->name);
        return names;
    };
    lia.Sim().GarbleReplies("TC", "#?x");
    lia.Sim().GarbleReplies("OF", "");
    EXPECT_TRUE(io->ReadAllFromInstrument());
    {
        const ApplicationSettings& s = io->settings;
        EXPECT_EQ(s.TimeConstant[0], 3);
        EXPECT_FLOAT_EQ(s.Frequency, 250.0f);
        EXPECT_EQ(s.AcGain, 6); // the others are read on and stored
    }
    EXPECT_EQ(unread(), (std::vector<std::string>{"Time constant", "Oscillator frequency"}));
    const std::string said = "The amplifier gave no value for Time constant, Oscillator "
                             "frequency: the last known values are kept.";
    EXPECT_TRUE(WaitFor([&] { return ui.Logged(said); }));

    // The next read that gets them stores them and lists nothing.
    EXPECT_TRUE(io->ReadAllFromInstrument());
    EXPECT_EQ(io->settings.TimeConstant[0], 7);
    EXPECT_FLOAT_EQ(io->settings.Frequency, 1234.5f);
    EXPECT_TRUE(unread().empty());

    // Writing every setting makes the record what the amplifier holds.
    lia.Sim().GarbleReplies("ACGAIN", "#?x");
    EXPECT_TRUE(io->ReadAllFromInstrument());
    EXPECT_EQ(unread(), (std::vector<std::string>{"Gain"}));
    io->WriteAllToInstrument();
    EXPECT_TRUE(unread().empty());
}

// The worker threads store what they read in one step under the record's lock, so a GUI
// thread holding the lock never sees a half-written state; they do not hold the lock while
// they talk to the instrument.
TEST_F(ControllerTest, WorkerResultsWaitForTheRecordsLock)
{
    DiscoverAndOpen();
    io->settings.Model = "";
    io->settings.SetReadings(ApplicationSettings::PollReadings());
    std::atomic<bool> readDone{false};
    std::atomic<bool> pollDone{false};
    std::thread reader;
    std::thread poller;
    {
        auto guard = io->settings.Lock();
        const std::size_t before = lia.server.LinesHandled();
        reader = std::thread([&] {
            io->OnConfigurationRead(Plexcast::NotifyEvent());
            readDone = true;
        });
        poller = std::thread([&] {
            io->OnPoll(Plexcast::NotifyEvent());
            pollDone = true;
        });
        // Both talk to the amplifier (the read-all is about eighty queries), then wait for
        // the lock: the line count settles.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (lia.server.LinesHandled() <= before + 50 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::size_t seen = 0;
        do {
            seen = lia.server.LinesHandled();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        } while (lia.server.LinesHandled() != seen && std::chrono::steady_clock::now() < limit);
        EXPECT_GT(seen, before + 50);
        EXPECT_FALSE(readDone);
        EXPECT_FALSE(pollDone);
        EXPECT_EQ(io->settings.Model, "");
        EXPECT_FLOAT_EQ(io->settings.Readings().OscillatorFrequencyReading, 0.0f);
    }
    reader.join();
    poller.join();
    EXPECT_EQ(io->settings.Model, "7265");
    EXPECT_FLOAT_EQ(io->settings.Readings().OscillatorFrequencyReading, 1000.0f);
    ASSERT_TRUE(WaitFor([&] { return ui.configurationReads == 1 && ui.measurements == 1; }));
}

// Open connects the driver's outputs again while the poll thread may be raising on them;
// the jobs are parked meanwhile (a race otherwise, seen under ThreadSanitizer), and the
// polling goes on after the open.
TEST_F(ControllerTest, ReopeningWhilePollingKeepsPollingAndRacesNoRaise)
{
    DiscoverAndOpen();
    io->driver->SetPolling(true);
    for (int round = 0; round < 3; ++round) {
        const int before = ui.measurements;
        ASSERT_TRUE(WaitFor([&] { return ui.measurements > before; }));
        io->Close();
        ASSERT_TRUE(io->Open(0));
        EXPECT_NE(io->driver->JobRequests() & Vyr::SR7265::PollRequest, 0u);
    }
    const int before = ui.measurements;
    ASSERT_TRUE(WaitFor([&] { return ui.measurements > before; }));
    io->driver->StopThreads();
}

TEST_F(ControllerTest, ALostAmplifierIsLoggedAndHandedToTheWindowOnce)
{
    DiscoverAndOpen();
    io->driver->SetPolling(true);
    lia.server.Stop();
    ASSERT_TRUE(WaitFor([&] { return ui.losses == 1; }, 60000));
    EXPECT_TRUE(ui.Logged("Connection to the instrument lost."));
    // The window closes the session; a loss reported after that is not passed on.
    io->driver->StopThreads();
    io->Close();
    io->OnConnectionLost(Vyr::ProcessStatusEvent("Connection to the instrument lost"));
    EXPECT_EQ(ui.losses, 1);
}

TEST_F(ControllerTest, AFaultInTheWindowsCallbackIsLoggedAndTheNextDiscoveryWorks)
{
    ui.onListChanged = [] { throw Poco::IOException("list widget gone"); };
    Discover();
    EXPECT_EQ(ui.log.back(), "Error in the instrument-list refresh: I/O error: list widget gone");

    ui.onListChanged = [] { throw std::runtime_error("plain failure"); };
    Discover();
    EXPECT_EQ(ui.log.back(), "Error in the instrument-list refresh: plain failure");

    ui.onListChanged = nullptr;
    Discover();
    EXPECT_EQ(ui.log.back(), "Instrument discovery complete.");
    EXPECT_TRUE(io->Open(0));
}

TEST_F(ControllerTest, DriverEventsReachTheWindowAndATimeOutIsLogged)
{
    DiscoverAndOpen();
    io->driver->RaiseProgress(40);
    io->driver->RaiseStatus("Reference unlock");
    EXPECT_EQ(ui.progress, std::vector<int>{40});
    EXPECT_EQ(ui.statuses.back(), "Reference unlock");

    lia.Sim().DropReplies("VER");
    EXPECT_EQ(io->driver->identity.GetVersion(), "");
    ASSERT_TRUE(WaitFor([&] { return ui.Logged("Timeout error: no reply to \"VER\""); }, 60000));
}

TEST_F(ControllerTest, DataFolderNamesTheExperimentsRecords)
{
    struct Case
    {
        const char* name;
        int index;
        const char* sub;
        const char* folder;
    };
    const Case cases[] = {{"Test", 0, "", "Data/Test000/"},
                          {"Test", 0, "Async", "Data/Test000/Async/"},
                          {"Test", 7, "Sync", "Data/Test007/Sync/"},
                          {"Test", 1234, "", "Data/Test1234/"},
                          {"../up", 1, "", ""}};
    for (const Case& c : cases) {
        io->settings.ExpName = c.name;
        io->settings.ExpIndex = c.index;
        EXPECT_EQ(io->DataFolder(c.sub), c.folder) << c.name << " " << c.index;
    }
}

TEST_F(ControllerTest, ShutDownClosesLogsAndWritesTheSettings)
{
    DiscoverAndOpen();
    io->settings.ExpName = "Shutdown";
    ui.log.clear();
    io.reset();
    EXPECT_EQ(ui.log, std::vector<std::string>{"Instrument disconnected."});
    const std::string written = workspace.ReadSettings();
    EXPECT_NE(written.find("ExpName=Shutdown"), std::string::npos);
    EXPECT_NE(written.find("Mask=2"), std::string::npos);
}

TEST_F(ControllerTest, SavingAConfigurationReadsTheAmplifierFirst)
{
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.acGain = 8; });
    DiscoverAndOpen();
    // Read on the driver's support thread, written once the read is done.
    const auto save = [&](const std::string& path) {
        const auto saved = std::make_shared<std::optional<ApplicationIo::Saved>>();
        io->SaveConfiguration(path, [saved](const ApplicationIo::Saved& s) { *saved = s; });
        EXPECT_TRUE(WaitFor([&] { return saved->has_value(); }));
        return saved->value_or(ApplicationIo::Saved());
    };
    const std::string path = workspace.PathOf("Saved.ini");
    EXPECT_TRUE(save(path).written);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("AcGain=8"), std::string::npos);
    const ApplicationIo::Saved failed = save(workspace.PathOf("no-such-folder/Saved.ini"));
    EXPECT_FALSE(failed.written);
    EXPECT_FALSE(failed.readCancelled);
}

} // namespace

} // namespace test_applicationio
