// The program's window end to end on the offscreen platform, against the simulated
// amplifier: start-up state, discovery opening the amplifier by itself, the state read
// into the settings record, Close and Open, a refused open, the discovery options, the
// window-wide services, faults caught at the slots, the settings written at shut-down,
// and an amplifier lost while open.
#include "AppTestSupport.h"
#include "CaptureTestSupport.h"
#include "TcpRelay.h"
#include "app/MainWindow.h"
#include "app/forms/AboutDialog.h"
#include "app/forms/MainWindowForm.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <Poco/Exception.h>

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QStatusBar>

#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace test_mainwindow {

using AppTest::ListedAmplifier;
using AppTest::ModalCloser;
using AppTest::WaitFor;
using AppTest::Workspace;

namespace {

// Gives the log pane's text one line per paragraph. An empty log gives one empty string and not an
// empty list.
std::vector<std::string> LogLines(const MainWindow& window)
{
    std::vector<std::string> lines;
    const QStringList paragraphs = window.form->EventLog->toPlainText().split('\n');
    for (const QString& p : paragraphs)
        lines.push_back(p.toStdString());
    return lines;
}

std::string LastLogLine(const MainWindow& window)
{
    const auto lines = LogLines(window);
    return lines.empty() ? std::string() : lines.back();
}

// Compares whole lines, so a text that is only part of a line does not count.
bool Logged(const MainWindow& window, const std::string& text)
{
    const auto lines = LogLines(window);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Takes the first label that is a direct child of the status bar, or null when there is none.
// Labels nested deeper are not considered.
QLabel* StatusLabel(const MainWindow& window)
{
    return window.form->statusBar->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

/// Waits (without pumping) until the simulated amplifier has received line.
bool Sr7265Wait(ListedAmplifier& lia, const std::string& line)
{
    // Gives up after 5000 looks with 2 ms between, at least ten seconds. As no Qt events are
    // handled meanwhile, the window cannot react between the arrival of the line and the next step
    // of the test.
    for (int i = 0; i < 5000; ++i) {
        const auto lines = lia.Sim().ReceivedLines();
        if (std::find(lines.begin(), lines.end(), line) != lines.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Holds the simulated amplifier, the settings and the window of one test. The window is not built
// in advance, so a test can first change the settings file, the listed resources or the
// amplifier's state. It is declared last and so destroyed first, while the amplifier and the
// workspace still exist.
class WindowTest : public ::testing::Test
{
protected:
    // Assigning over a living window would construct the new one before the old one goes, so a
    // test that builds again calls window.reset() first.
    void Build() { window = std::make_unique<MainWindow>(nullptr, workspace.SettingsFile()); }

    // Asks the controls and the driver together, so a window that shows a session its driver does
    // not have fails. A half-switched window is neither Connected nor Disconnected.
    bool Connected() const
    {
        const MainWindowForm& f = *window->form;
        return !f.OpenButton->isEnabled() && f.CloseButton->isEnabled() &&
               f.CaptureTab->isEnabled() && f.InputTab->isEnabled() && f.Plot->isEnabled() &&
               f.IdGroupBox->isEnabled() && window->io->driver->IsOpen();
    }
    // Discover has to stay usable here, because it is the way to an amplifier when none is listed.
    bool Disconnected() const
    {
        const MainWindowForm& f = *window->form;
        return f.OpenButton->isEnabled() && !f.CloseButton->isEnabled() &&
               !f.CaptureTab->isEnabled() && !f.InputTab->isEnabled() && !f.Plot->isEnabled() &&
               !f.SummaryGroupBox->isEnabled() && f.DiscoverButton->isEnabled() &&
               !window->io->driver->IsOpen();
    }

    /// Brings the amplifier's state into the settings record as the end of the open's
    /// interrogation does: by the driver's support thread when it runs its jobs, else by
    /// raising the driver's interrogation-done output on a thread of this test.
    void AwaitStateRead()
    {
        // A change of the model label is the sign that the state has arrived. If the label already
        // shows the model, the wait cannot succeed, so a second read needs the label cleared
        // first.
        const QString before = window->form->ModelLabel->text();
        auto read = [&] { return window->form->ModelLabel->text() != before; };
        if (!WaitFor(read, 1500)) {
            std::thread support(
                [&] { window->io->driver->interrogationDoneOutput.Fire(Plexcast::NotifyEvent()); });
            // Joined before the second wait, so the output has been raised completely. The wait
            // then handles the events that bring the result to the window.
            support.join();
        }
        ASSERT_TRUE(WaitFor(read));
    }

    Workspace workspace;
    ListedAmplifier lia{workspace};
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowTest, StartsDisconnectedThenFindsOpensAndReadsTheAmplifier)
{
    ASSERT_TRUE(lia.started);
    // Set before the window exists, so that the first read already finds these values. The
    // frequency is in thousandths: 777000 has to arrive as 777.0 in the settings record.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.channel[0].timeConstant = 8;
        s.oscFrequencyMilli = 777000;
    });
    Build();
    const MainWindowForm& f = *window->form;
    // Before the event loop runs.
    EXPECT_TRUE(Disconnected());
    EXPECT_EQ(f.MainTab->currentWidget(), f.ConnectTab);
    EXPECT_EQ(f.ControlTab->currentWidget(), f.ReferenceTab);
    EXPECT_EQ(f.ReferenceSubTab->currentWidget(), f.PrimaryReferenceTab);
    EXPECT_EQ(f.OutputSubTab->currentWidget(), f.OutputPrimaryTab);
    EXPECT_EQ(f.OscillatorSubTab->currentWidget(), f.OscillatorFixedTab);
    // The scan line is there although no event has been handled yet: the constructor starts the
    // discovery, and its result comes later through the event loop.
    EXPECT_EQ(LogLines(*window),
              (std::vector<std::string>{"Instrument disconnected.", "Instrument disconnected.",
                                        "Scanning (TCPIP)?*INSTR for devices..."}));
    ASSERT_NE(StatusLabel(*window), nullptr);
    // The trailing spaces belong to the text and are compared too.
    EXPECT_EQ(StatusLabel(*window)->text().toStdString(), "Status: ok               ");
    EXPECT_EQ(window->io->driver->JobRequests() & Vyr::SR7265::PollRequest, 0u);

    // The scan ends in the event loop; the 726x found is selected and opened at once.
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    ASSERT_EQ(f.InstrumentComboBox->count(), 1);
    EXPECT_TRUE(f.InstrumentComboBox->currentText().startsWith("7265"));
    EXPECT_TRUE(Logged(*window, "Instrument discovery complete."));
    EXPECT_FALSE(f.DualTab->isEnabled()); // single reference in the window and instrument
    EXPECT_TRUE(window->busyDialog.isNull());

    AwaitStateRead();
    EXPECT_EQ(f.ModelLabel->text().toStdString(), "7265");
    // The driver's support thread works on the same record, so it is read under its lock. The
    // guard holds until the end of the test.
    const auto guard = window->io->settings.Lock();
    EXPECT_EQ(window->io->settings.Model, "7265");
    EXPECT_EQ(window->io->settings.TimeConstant[0], 8);
    EXPECT_FLOAT_EQ(window->io->settings.Frequency, 777.0f);
    // Opening moves the window on from the Connect page, which was checked as the starting page
    // above.
    EXPECT_EQ(f.MainTab->currentWidget(), f.ConfigureTab);
}

TEST_F(WindowTest, CloseAndOpenSwitchBetweenTheTwoStates)
{
    ASSERT_TRUE(lia.started);
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));

    // click() runs the slot before it returns, so the new state can be checked without waiting.
    // The same holds for Open below.
    window->form->CloseButton->click();
    EXPECT_TRUE(Disconnected());
    EXPECT_FALSE(window->form->DualTab->isEnabled());
    EXPECT_EQ(LastLogLine(*window), "Instrument disconnected.");

    window->form->OpenButton->click();
    EXPECT_TRUE(Connected());

    // After Close in dual-reference mode the second-channel page stays usable.
    window->form->CloseButton->click();
    {
        // Keeps the change of the box from running its slot. Only the displayed mode changes, and
        // nothing is sent.
        const QSignalBlocker quiet(window->form->RefModeComboBox);
        window->form->RefModeComboBox->setCurrentIndex(2);
    }
    window->on_CloseButton_clicked(); // the button is disabled while closed
    EXPECT_TRUE(Disconnected());
    // The page stays reachable in this mode, but its harmonic group and the capture page remain
    // disabled like the other controls that need a session.
    EXPECT_TRUE(window->form->DualTab->isEnabled());
    EXPECT_FALSE(window->form->DualHarmonicGroupBox->isEnabled());
    // Enabled itself; it shows so once its page is.
    EXPECT_FALSE(window->form->CapturePhase2CheckBox->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_FALSE(window->form->CaptureTab->isEnabled());
}

TEST_F(WindowTest, OpeningInDualModeSendsTheWindowsModeWithTheBusyDialog)
{
    ASSERT_TRUE(lia.started);
    workspace.ListResources({}); // nothing found at start-up
    ModalCloser closer;
    Build();
    // The start-up discovery has to end, with its message closed, before the amplifier is listed.
    // Otherwise that first scan might find it while the window is still in single mode.
    ASSERT_TRUE(WaitFor([&] { return !closer.seen.empty(); }));
    workspace.ListResources({lia.server.HislipResourceName()});
    {
        // The mode is chosen silently while no session exists, so it is the opening that has to
        // send it.
        const QSignalBlocker quiet(window->form->RefModeComboBox);
        window->form->RefModeComboBox->setCurrentIndex(1);
    }
    window->io->Discover(AppTest::TcpipExpression);
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    EXPECT_TRUE(window->form->DualTab->isEnabled());
    // The dialog has to be up as soon as the window counts as connected. The mode itself reaches
    // the amplifier later, which is why the last wait has a long limit.
    ASSERT_FALSE(window->busyDialog.isNull());
    EXPECT_EQ(window->busyDialog->labelText().toStdString(),
              "Changing reference mode, please wait...");
    // The driver's support thread sends the slow mode change.
    EXPECT_TRUE(WaitFor([&] { return lia.Sim().GetSettings().referenceMode == 1; }, 60000));
}

TEST_F(WindowTest, NothingFoundSaysSoAndOpenWithoutASelectionIsRefused)
{
    workspace.ListResources({});
    ModalCloser closer;
    Build();
    ASSERT_TRUE(WaitFor([&] { return !closer.seen.empty(); }));
    // The closer notes the title and the text with a bar between them.
    EXPECT_EQ(closer.seen[0], "Error|Instrument disconnected.");
    EXPECT_EQ(window->form->InstrumentComboBox->count(), 0);
    EXPECT_TRUE(Logged(*window, "No instruments detected!"));

    window->form->OpenButton->click(); // current index -1
    EXPECT_TRUE(Disconnected());
    // The reason is logged ahead of the usual closing line, so the last line alone would not tell
    // why nothing was opened.
    EXPECT_TRUE(
        Logged(*window,
               "No instrument to open: the last discovery found none (Discover searches again)."));
    EXPECT_EQ(LastLogLine(*window), "Instrument disconnected.");
}

TEST_F(WindowTest, OpeningAnAmplifierThatIsGoneSaysWhy)
{
    ASSERT_TRUE(lia.started);
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    window->form->CloseButton->click();
    ASSERT_TRUE(Disconnected());
    const std::string resource = lia.server.HislipResourceName();
    // The list still holds the resource found earlier, so Open gets past the check for a selection
    // and fails in VISA itself.
    lia.server.Stop();
    window->form->OpenButton->click();
    EXPECT_TRUE(Disconnected());
    const auto lines = LogLines(*window);
    // Guards the index below: size() is unsigned, and with fewer than two lines size() - 2 would
    // wrap round.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Could not open " + resource +
                                           ": VI_ERROR_RSRC_NFOUND: The resource is not present.");
    EXPECT_EQ(lines.back(), "Instrument disconnected.");
}

TEST_F(WindowTest, NewDiscoveryOptionsAreStoredSearchedAndWrittenAtShutDown)
{
    ModalCloser closer;
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    window->onBusMaskChanged(Vyr::BusMaskChangeEvent(Vyr::DiscoverySettings(4, "lab-server")));
    EXPECT_EQ(window->io->settings.Mask, 4u);
    EXPECT_EQ(window->io->settings.Host, "lab-server");
    EXPECT_TRUE(Logged(*window, "Scanning visa://lab-server/(GPIB)?*INSTR for devices..."));
    EXPECT_FALSE(window->io->driver->IsOpen()); // closed by the new discovery
    ASSERT_TRUE(WaitFor([&] { return !closer.seen.empty(); }));
    // The settings file is written when the window is destroyed, so it can be read only after
    // this.
    window.reset();
    const std::string written = workspace.ReadSettings();
    EXPECT_NE(written.find("Mask=4"), std::string::npos);
    EXPECT_NE(written.find("Host=lab-server"), std::string::npos);
}

TEST_F(WindowTest, ConfirmingTheDiscoveryOptionsSearchesAgainAndReopens)
{
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    // Created only now, so that it meets the options dialog and nothing from the start-up.
    ModalCloser closer; // confirms the options dialog as it stands
    // The dialog runs modally inside click(), which returns once the closer has accepted it. The
    // new scan is then already logged, making two with the one at start-up.
    window->form->DiscoverButton->click();
    const auto lines = LogLines(*window);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Scanning (TCPIP)?*INSTR for devices..."), 2);
    // Waits for the second completion, because the line left by the start-up scan would satisfy a
    // plain search at once.
    ASSERT_TRUE(WaitFor([&] {
        const auto now = LogLines(*window);
        return std::count(now.begin(), now.end(), "Instrument discovery complete.") == 2;
    }));
    EXPECT_TRUE(Connected());
    EXPECT_EQ(window->io->settings.Mask, 2u);
}

// Covers the three kinds of exception that guarded tells apart. A Poco exception is also a
// std::exception, but its what() gives only "I/O error", so it has to be treated separately to
// keep "device gone". Anything else, such as the thrown 42, is logged as unknown.
TEST_F(WindowTest, AnExceptionInASlotIsLoggedAndTheWindowStaysUsable)
{
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    window->guarded("on_TestButton_clicked", [] { throw Poco::IOException("device gone"); });
    EXPECT_EQ(LastLogLine(*window), "Error in on_TestButton_clicked: I/O error: device gone");
    window->guarded("on_TestButton_clicked", [] { throw std::runtime_error("bad value"); });
    EXPECT_EQ(LastLogLine(*window), "Error in on_TestButton_clicked: bad value");
    window->guarded("on_TestButton_clicked", [] { throw 42; });
    EXPECT_EQ(LastLogLine(*window), "Error in on_TestButton_clicked: unknown exception");

    // The session has to be usable after the faults, so it is closed and opened once more.
    window->form->CloseButton->click();
    EXPECT_TRUE(Disconnected());
    window->form->OpenButton->click();
    EXPECT_TRUE(Connected());
}

// Works the widgets as a user would, so it also shows that the connected slots themselves are
// guarded, where the test before calls guarded directly.
TEST_F(WindowTest, AFaultInASlotReachedThroughItsWidgetIsLoggedAndTheWindowStaysUsable)
{
    // A reference-mode change that never ends: every channel command is refused.
    lia.Sim().SetNeverFinish("REFMODE");
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    AwaitStateRead();
    MainWindowForm& f = *window->form;
    AppTest::Choose(f.RefModeComboBox, 1);
    // The refusals begin with the mode change, so the cases must not start before the amplifier
    // has received it.
    ASSERT_TRUE(WaitFor([&] {
        const auto lines = lia.Sim().ReceivedLines();
        return std::find(lines.begin(), lines.end(), "REFMODE 1") != lines.end();
    }));
    const std::string refused = "not sent: the reference-mode change has not finished";
    // Each case holds the slot name expected in the log, the action, and the start of the message.
    // The commands end in a space because the refusal text is joined on directly.
    struct
    {
        const char* slot;
        std::function<void()> act;
        const char* command;
    } cases[] = {
        {"on_DualOutputTimeConstantComboBox_activated",
         [&] { AppTest::Choose(f.DualOutputTimeConstantComboBox, 3); }, "\"TC\" for channel 2 "},
        {"on_DualReferenceHarmonicSpinBox_valueChanged",
         [&] { f.DualReferenceHarmonicSpinBox->setValue(3); }, "\"REFN\" for channel 2 "},
        {"on_DualReferencePhase90Button_clicked", [&] { f.DualReferencePhase90Button->click(); },
         "\"REFP\" for channel 2 "},
        {"on_OutputXOffsetEdit_editingFinished",
         [&] {
             // setText clears the modified flag and does not emit editingFinished, so the test
             // sets the flag and emits the signal itself to look like a finished edit.
             f.OutputXOffsetEdit->setText("5");
             f.OutputXOffsetEdit->setModified(true);
             emit f.OutputXOffsetEdit->editingFinished();
         },
         "\"XOF\" for channel 1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        c.act();
        // The refusal is raised while the action runs, so the line is already the last one here.
        EXPECT_EQ(LastLogLine(*window),
                  std::string("Error in ") + c.slot + ": " + c.command + refused);
    }
    // Lets the pending mode change end before the session is closed.
    lia.Sim().SetNeverFinish("REFMODE", false);
    f.CloseButton->click();
    EXPECT_TRUE(Disconnected());
}

TEST_F(WindowTest, ShutDownDuringAStateReadStoresTheControlsUnderTheRecordsLock)
{
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    AwaitStateRead();
    window->form->ExperimentEdit->setText("Shut");
    // The opening has already sent "ID". Without clearing, the wait below would be met by that old
    // line and the window could go before the new read begins.
    lia.Sim().ClearLog();
    // The support thread reads the whole state while the window goes.
    window->io->driver->Interrogate("");
    // Seeing "ID" means the support thread has begun to read, so the destruction that follows
    // falls into the running read.
    ASSERT_TRUE(Sr7265Wait(lia, "ID"));
    window.reset();
    const std::string written = workspace.ReadSettings();
    // The line breaks on both sides make this match the whole setting and not a part of a longer
    // one.
    EXPECT_NE(written.find("\nExpName=Shut\n"), std::string::npos);
    EXPECT_NE(written.find("\nFrequency="), std::string::npos);
}

TEST_F(WindowTest, ALostAmplifierIsClosedShownDisconnectedAndNamed)
{
    capture_test::TempFolder folder;
    // Starts from an empty folder, so that a "Data" folder at the end could only come from the
    // refused capture.
    capture_test::WorkingFolder here(folder.path);
    ModalCloser closer;
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    AwaitStateRead();
    MainWindowForm& f = *window->form;
    ASSERT_EQ(f.MainTab->currentWidget(), f.ConfigureTab); // polling
    // Waits for a first real reading, which is kept and compared after the loss.
    ASSERT_TRUE(WaitFor([&] { return f.OscFreqLabel->text().endsWith("Hz"); }));
    const QString frequency = f.OscFreqLabel->text();
    // Gone in the middle of a poll's readings: the oscillator amplitude is asked, the
    // frequency comes later.
    lia.Sim().ClearLog();
    // Holds back the answer to the amplitude query, so that the server stops while the poll waits
    // for it. The log was cleared first because earlier polls have sent the same query.
    lia.Sim().DelayReplies("OA", 500);
    ASSERT_TRUE(Sr7265Wait(lia, "OA."));
    lia.server.Stop();
    // Losing the amplifier is noticed by the driver and not by a click, so the window has to get
    // here by itself within a generous limit.
    ASSERT_TRUE(WaitFor([&] { return Disconnected(); }, 60000));
    EXPECT_TRUE(Logged(*window, "Connection to the instrument lost."));
    EXPECT_EQ(LastLogLine(*window), "Instrument disconnected.");
    EXPECT_EQ(StatusLabel(*window)->text().toStdString(),
              "Status: Connection to the instrument lost");
    EXPECT_EQ(f.OscFreqLabel->text(), frequency); // no zero reading was shown
    // Nothing to capture from: refused, and no record is made.
    window->on_CaptureRecordStartButton_clicked();
    ASSERT_TRUE(WaitFor([&] { return !closer.seen.empty(); }));
    // The entry begins with the bar because this message box has no title.
    EXPECT_EQ(closer.seen.back(), "|No instrument is open: open one on the Connect page first.");
    EXPECT_FALSE(Poco::File(folder / "Data").exists());
}

// The link runs through a relay, so it can be cut while the address stays reachable. Stopping the
// simulator instead would leave nothing to open again.
TEST_F(WindowTest, OpenReconnectsToTheChosenAmplifierWhenItIsBack)
{
    AppTest::TcpRelay relay(lia.server.Transport().HislipPort());
    ASSERT_NE(relay.Port(), 0);
    // Names the relay's port, so that the window's whole traffic passes through it.
    workspace.ListResources(
        {"TCPIP0::127.0.0.1::hislip0," + std::to_string(relay.Port()) + "::INSTR"});
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    AwaitStateRead();
    relay.CutAll(); // the amplifier is gone; its address answers again at once
    ASSERT_TRUE(WaitFor([&] { return Disconnected(); }, 60000));
    EXPECT_TRUE(Logged(*window, "Connection to the instrument lost."));
    // AwaitStateRead looks for a changed label. The reopened amplifier gives the same "7265", so
    // the old text has to go first.
    window->form->ModelLabel->clear();
    window->form->OpenButton->click();
    EXPECT_TRUE(Connected());
    AwaitStateRead();
    EXPECT_EQ(window->form->ModelLabel->text().toStdString(), "7265");
}

TEST_F(WindowTest, StatusLineBusyDialogAndProgress)
{
    workspace.ListResources({});
    ModalCloser closer;
    Build();
    ASSERT_TRUE(WaitFor([&] { return !closer.seen.empty(); }));

    window->setStatus("Capturing data...");
    EXPECT_EQ(StatusLabel(*window)->text().toStdString(), "Status: Capturing data...");
    // An empty text leaves the bare prefix and does not bring back the padded "ok" of the start.
    window->setStatus("");
    EXPECT_EQ(StatusLabel(*window)->text().toStdString(), "Status: ");

    window->showBusy("Adjusting phase, please wait...");
    // The progress bar below still follows its value although no busy dialog exists.
    EXPECT_TRUE(window->busyDialog.isNull()); // no session open
    window->setProgress(42);
    EXPECT_EQ(window->form->ConfigureProgressBar->value(), 42);

    workspace.ListResources({lia.server.HislipResourceName()});
    window->io->Discover(AppTest::TcpipExpression);
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    // Values from 100 up and negative ones end the dialog, while 99 leaves it open. Each round
    // needs a new dialog because the one before was closed.
    for (int closing : {100, 250, -1}) {
        window->showBusy("Adjusting phase, please wait...");
        ASSERT_FALSE(window->busyDialog.isNull());
        window->setProgress(99);
        EXPECT_FALSE(window->busyDialog.isNull());
        window->setProgress(closing);
        EXPECT_TRUE(window->busyDialog.isNull()) << closing;
    }
    window->closeBusy(); // without a dialog: nothing
}

TEST_F(WindowTest, PollingRunsOnlyOnTheConfigurePageWithPollChecked)
{
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    const MainWindowForm& f = *window->form;
    // Looks at the poll bit alone, since the request word can carry other jobs at the same time.
    auto polling = [&] {
        return (window->io->driver->JobRequests() & Vyr::SR7265::PollRequest) != 0;
    };
    f.DisplayGroupBox->setChecked(true);
    f.MainTab->setCurrentWidget(f.ConfigureTab);
    EXPECT_TRUE(polling());
    // As the user's click on the group box's check does.
    auto click = [&](bool checked) {
        // setChecked alone does not emit clicked, so the signal is sent by hand.
        f.DisplayGroupBox->setChecked(checked);
        emit f.DisplayGroupBox->clicked(checked);
    };
    click(false);
    EXPECT_FALSE(polling());
    click(true);
    EXPECT_TRUE(polling());
    // The check stays set through these page changes. Leaving the page is enough to stop the
    // polling, and coming back resumes it without another click.
    f.MainTab->setCurrentWidget(f.CaptureTab); // the Experiment page
    EXPECT_FALSE(polling());
    f.MainTab->setCurrentWidget(f.ConfigureTab);
    EXPECT_TRUE(polling());
    f.MainTab->setCurrentWidget(f.ConnectTab);
    EXPECT_FALSE(polling());
}

TEST_F(WindowTest, EveryUseOfAboutMakesABox)
{
    Build();
    // Nothing here closes a box, so the action has to return without waiting for one. The second
    // use then adds a box beside the first instead of reusing it.
    window->form->actionAbout->trigger();
    window->form->actionAbout->trigger();
    const auto boxes = window->findChildren<AboutDialog*>();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0]->windowTitle().toStdString(), "About Tivane");
}

/// While alive, notes the title, text and informative text of every message box that opens
/// and accepts it; other modal dialogs are accepted too.
class BoxReader
{
public:
    // A modal dialog blocks the test code but runs its own event loop, in which this timer still
    // fires. That is how a dialog opened inside a click can be answered.
    BoxReader()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A message box is also a dialog, so after its texts are noted the second cast accepts
            // it. Both casts give null when nothing modal is open.
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                seen.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString() +
                               "|" + box->informativeText().toStdString());
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->accept();
        });
        timer.start();
    }
    std::vector<std::string> seen;

private:
    // Declared after seen, so it is destroyed first and cannot fire into a list that is gone.
    QTimer timer;
};

TEST_F(WindowTest, ADiscoveryThatFindsNothingShowsTheDisconnectedStateAndWhatWasSearched)
{
    ASSERT_TRUE(lia.started);
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    AwaitStateRead();
    const MainWindowForm& f = *window->form;
    // Shows that jobs were requested before, so the 0 checked after the discovery is a real
    // change.
    ASSERT_TRUE(WaitFor([&] { return window->io->driver->JobRequests() != 0; })); // polling

    workspace.ListResources({});
    BoxReader boxes;
    f.DiscoverButton->click(); // the options dialog confirmed as it stands
    ASSERT_TRUE(WaitFor([&] { return !boxes.seen.empty(); }));
    // Built from the mask and the host in use: TCPIP for mask 2, and "on this computer" because no
    // host is set.
    const std::string why = "No instrument found searching TCPIP on this computer "
                            "((TCPIP)?*INSTR). Choose the buses and the host under Discover "
                            "on the Connect page (kept as Mask and Host in " +
                            workspace.SettingsFile() + ").";
    EXPECT_EQ(boxes.seen[0], "Error|Instrument disconnected.|" + why);
    EXPECT_TRUE(Disconnected());
    EXPECT_EQ(window->io->driver->JobRequests(), 0u); // no poll of a closed session
    EXPECT_TRUE(Logged(*window, why));
    EXPECT_EQ(StatusLabel(*window)->text().toStdString(), "Status: no instrument found");
    EXPECT_EQ(f.InstrumentComboBox->count(), 0);

    // Found again: opened again.
    workspace.ListResources({lia.server.HislipResourceName()});
    // The reader is still alive and accepts the options dialog this click opens.
    f.DiscoverButton->click();
    EXPECT_TRUE(WaitFor([&] { return Connected(); }));
}

TEST_F(WindowTest, ADiscoveryThatFindsNoAmplifierShowsTheDisconnectedState)
{
    ASSERT_TRUE(lia.started);
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    AwaitStateRead();
    // Only a function generator is found: nothing is opened.
    Vyr::Loopback::ScriptedInstrument generator;
    generator.SetStrict(false);
    // The second part of the identity is what the list entry starts with, and it is not a 726x.
    generator.SetIdentity("Maker", "33220A", "MY1234", "1.0");
    ASSERT_TRUE(generator.StartHislip());
    workspace.ListResources({generator.HislipResourceName()});
    window->io->Discover(AppTest::TcpipExpression);
    // Waits for the text of the entry, because the count was already 1 with the amplifier and
    // would not show that the new scan has ended.
    ASSERT_TRUE(WaitFor(
        [&] { return window->form->InstrumentComboBox->itemText(0).startsWith("33220A"); }));
    EXPECT_EQ(window->form->InstrumentComboBox->count(), 1);
    // The session is closed, and the window shows it closed.
    EXPECT_TRUE(Disconnected());
    EXPECT_EQ(window->io->driver->JobRequests(), 0u);
}

TEST_F(WindowTest, AnEmptyDiscoveryAtStartUpSaysWhatWasSearchedAndWhereToChangeIt)
{
    const std::string where = ". Choose the buses and the host under Discover on the Connect "
                              "page (kept as Mask and Host in " +
                              workspace.SettingsFile() + ").";
    const struct
    {
        std::string settings;
        std::string scanned;
        std::string why;
    } cases[] = {
        {"Mask=2\nHost=lab1\n", "Scanning visa://lab1/(TCPIP)?*INSTR for devices...",
         "No instrument found searching TCPIP through the VISA server lab1 "
         "(visa://lab1/(TCPIP)?*INSTR): the VISA server lab1 cannot be reached: this "
         "computer's VISA library does not reach VISA servers (visa://)" +
             where},
        {"Mask=0\n", "Scanning ()?*INSTR for devices...",
         "No instrument found searching no bus (()?*INSTR): no bus is chosen" + where},
        {"Mask=1\n", "Scanning (USB)?*INSTR for devices...",
         "No instrument found searching USB on this computer ((USB)?*INSTR)" + where},
    };
    for (const auto& c : cases) {
        workspace.WriteSettings(c.settings);
        // Made anew in each round, so seen[0] belongs to the window of this case.
        BoxReader boxes;
        Build();
        ASSERT_TRUE(WaitFor([&] { return !boxes.seen.empty(); })) << c.settings;
        EXPECT_EQ(boxes.seen[0], "Error|Instrument disconnected.|" + c.why) << c.settings;
        EXPECT_TRUE(Logged(*window, c.scanned)) << c.settings;
        EXPECT_TRUE(Logged(*window, c.why)) << c.settings;
        EXPECT_TRUE(Disconnected());
        // The window writes the same settings file when it goes. It has to be gone before the next
        // round puts its own settings there.
        window.reset();
    }
}

TEST_F(WindowTest, AGarbageSettingsFileAtStartUpIsReportedAndNotWrittenBack)
{
    // The plain "garbage" is the third line and the unreadable bytes are the sixth, the numbers
    // the log has to name. The two modes are well formed but out of range.
    workspace.WriteSettings("Mask=2\nPoll=0\ngarbage\nReferenceMode=7\nCaptureRecordMode=9\n" +
                            std::string("\x01\x02\xfe\n", 4));
    Build();
    const std::string file = workspace.SettingsFile() + ": ";
    for (const char* why : {"line 3 \"garbage\" is no setting (key=value); dropped.",
                            "line 6 holds bytes that are no text; dropped.",
                            "ReferenceMode: 7 is outside 0 to 2; the default is used.",
                            "CaptureRecordMode: 9 is outside 0 to 3; the default is used."})
        EXPECT_TRUE(Logged(*window, file + why)) << why;
    // Checked before the event loop runs, so the discovery has not yet had a chance to change the
    // status.
    EXPECT_EQ(StatusLabel(*window)->text().toStdString(),
              "Status: some settings could not be used (see the log)");
    const MainWindowForm& f = *window->form;
    EXPECT_EQ(f.RefModeComboBox->currentIndex(), 0);
    EXPECT_EQ(f.CaptureRecordModeComboBox->currentIndex(), 0);
    EXPECT_FALSE(f.DisplayGroupBox->isChecked()); // the good lines are kept
    // The mask on the first line survived the bad ones, so the amplifier is still found.
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    window.reset();
    const std::string written = workspace.ReadSettings();
    EXPECT_EQ(written.find("garbage"), std::string::npos);
    EXPECT_EQ(written.find('\x01'), std::string::npos);
    // What is written back is the default that replaced the 9.
    EXPECT_NE(written.find("\nCaptureRecordMode=0\n"), std::string::npos);
}

TEST_F(WindowTest, TheSummaryCaptionsShowTheirWholeText)
{
    Build();
    const MainWindowForm& f = *window->form;
    int captions = 0;
    // Looks only at captions directly in the group whose names start with "label_", and passes
    // over its other labels.
    for (QLabel* label :
         f.SummaryGroupBox->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!label->objectName().startsWith("label_"))
            continue;
        ++captions;
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        // The maximum width has to leave room for the text too, or a layout could not give the
        // label enough space.
        EXPECT_GE(label->maximumWidth(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
        EXPECT_EQ(label->width(), f.label_103->width()); // the columns stay aligned
    }
    // Also keeps the test from passing when the loop finds no caption at all.
    EXPECT_EQ(captions, 10);
    EXPECT_EQ(f.label_103->text().toStdString(), "Osc Amp");
}

TEST_F(WindowTest, SaveAndLoadStartInTheRecordsFolderAndSaveAddsTheSuffix)
{
    capture_test::TempFolder folder;
    capture_test::WorkingFolder here(folder.path);
    workspace.ListResources({});
    // Plays the user: accepts message boxes; notes where each file dialog starts, then
    // types name into it (or cancels it when name is empty).
    std::vector<std::string> starts, boxes;
    std::string name;
    QTimer user;
    user.setInterval(20);
    // Runs inside the event loop of the open dialog while trigger() is blocked. The values it
    // refers to are declared before the timer, so they outlive it, and name is read at each tick,
    // so setting it before a trigger decides what happens to the next dialog.
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.push_back(box->text().toStdString());
            box->accept();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr)
            return;
        starts.push_back(QDir(dialog->directory()).absolutePath().toStdString());
        if (name.empty()) {
            dialog->reject();
            return;
        }
        // On failure this returns from the handler only, and the test itself goes on.
        ASSERT_TRUE(AppTest::AcceptFileDialog(dialog, name)) << "the file dialog has no name field";
    });
    user.start();
    Build();
    ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); })); // nothing found
    boxes.clear();
    const std::string working =
        QDir(QString::fromStdString(folder.path)).absolutePath().toStdString();

    // Before the first record: the records' folder is made for the dialog to open in.
    ASSERT_FALSE(Poco::File(folder / "Data").exists());
    // The name is still empty, so the dialog is cancelled. The folder has to exist all the same,
    // because it is made before the dialog opens.
    window->form->actionLoad_Configuration->trigger();
    EXPECT_TRUE(Poco::File(folder / "Data").isDirectory());
    // Typed without a suffix. It is cleared again after saving so that the next dialog is
    // cancelled.
    name = "lab1";
    window->form->actionSave_Configuration->trigger();
    name.clear();
    window->form->actionLoad_Configuration->trigger();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0], working + "/Data");
    EXPECT_EQ(starts[1], working + "/Data");
    EXPECT_EQ(starts[2], working + "/Data");
    EXPECT_TRUE(Poco::File(folder / "Data/lab1.ini").exists());
    EXPECT_FALSE(Poco::File(folder / "Data/lab1").exists());
    EXPECT_NE(capture_test::readFile(folder / "Data/lab1.ini").find("\nMask=2\n"),
              std::string::npos);

    // A name with its suffix is kept as it is.
    name = "lab2.ini";
    window->form->actionSave_Configuration->trigger();
    EXPECT_TRUE(Poco::File(folder / "Data/lab2.ini").exists());
    EXPECT_FALSE(Poco::File(folder / "Data/lab2.ini.ini").exists());
    EXPECT_TRUE(boxes.empty()); // no warning

    // Where no folder "Data" can be made (a file holds its name), the working folder.
    capture_test::TempFolder other;
    capture_test::WorkingFolder there(other.path);
    // The file takes the name, so a folder "Data" cannot be created here.
    std::ofstream(other / "Data") << "a file\n";
    window->form->actionLoad_Configuration->trigger();
    // Three dialogs came first, then the one for lab2.ini, so this is the fifth, at position 4.
    ASSERT_EQ(starts.size(), 5u);
    EXPECT_EQ(starts[4], QDir(QString::fromStdString(other.path)).absolutePath().toStdString());
    EXPECT_TRUE(Poco::File(other / "Data").isFile());
}

TEST_F(WindowTest, AHostTheVisaLibraryCannotReachIsRefusedAtOkAndNeitherSearchedNorSaved)
{
    ASSERT_TRUE(lia.started);
    Build();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    // Plays the user: types a host and presses OK, reads the warning, then cancels.
    std::vector<std::string> warnings;
    // Counts how often the options dialog was met: at first the host is typed and OK pressed,
    // after that it is cancelled. While the warning is up it is the active modal widget, so it is
    // answered before the dialog is met again.
    int step = 0;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            warnings.push_back(box->text().toStdString());
            box->accept();
            return;
        }
        auto* dialog = qobject_cast<VisaDiscoveryDialog*>(modal);
        if (dialog == nullptr)
            return;
        if (step++ == 0) {
            dialog->findChild<QLineEdit*>("HostEdit")->setText("lab1");
            // Once this tick is over: the warning runs modally inside accept().
            QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
        } else {
            dialog->reject();
        }
    });
    user.start();
    // Compared after the dialog: an unchanged log shows that neither a scan nor a disconnect took
    // place.
    const auto before = LogLines(*window);
    window->form->DiscoverButton->click();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "The VISA server lab1 cannot be reached: this computer's VISA library "
                           "does not reach VISA servers (visa://). Leave Host empty to search "
                           "this computer.");
    EXPECT_EQ(LogLines(*window), before); // no scan
    EXPECT_TRUE(Connected());
    EXPECT_EQ(window->io->settings.Host, "");
    // Destroying the window writes the settings, which must not contain the host that was typed
    // and refused.
    window.reset();
    EXPECT_EQ(workspace.ReadSettings().find("lab1"), std::string::npos);
}

} // namespace

} // namespace test_mainwindow
