// Smaller things of the window a lab user meets: a discovery Mask that is no bus mask, an
// empty VISA host in "Settings.ini", the keyboard shortcuts of Load, Save and Exit and the
// keys that open File and Help on their first item, an experiment name too long for a folder, and a
// status line longer than the window.
#include "AppTestSupport.h"
#include "CaptureTestSupport.h"
#include "app/MainWindow.h"
#include "app/StatusLabel.h"
#include "app/forms/AboutDialog.h"
#include "app/forms/MainWindowForm.h"

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include <memory>

namespace test_window_details {

using AppTest::ListedAmplifier;
using AppTest::ModalCloser;
using AppTest::WaitFor;
using AppTest::Workspace;

/// While alive, notes the title of each file dialog as it opens, and cancels it.
class FileDialogCanceller
{
public:
    // A modal dialog runs an event loop of its own while its caller waits, and the timer goes on
    // firing in it; that is how the dialog can be cancelled from outside. The slot holds `this`,
    // and the timer is a member, so the connection ends with the object.
    FileDialogCanceller()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // The cast gives null when no modal widget is open or when it is of another kind, so
            // message boxes are left to others.
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                seen.push_back(dialog->windowTitle().toStdString());
                dialog->reject();
            }
        });
        timer.start(10);
    }
    std::vector<std::string> seen;

private:
    QTimer timer;
};

// Fixture with the simulated amplifier listed from the start. Tests that want an empty discovery
// replace the list with ListResources({}) before they build the window.
class WindowDetailTest : public ::testing::Test
{
protected:
    void Build() { window = std::make_unique<MainWindow>(nullptr, workspace.SettingsFile()); }
    // True only for an entire log line; a part of one does not match.
    bool Logged(const std::string& line) const
    {
        return window->form->EventLog->toPlainText().split('\n').contains(
            QString::fromStdString(line));
    }
    // Both are asked for: the driver's connection being open and the label that shows the
    // instrument was read.
    bool Opened() const
    {
        return window->io->driver->IsOpen() && window->form->ModelLabel->text() == "7265";
    }

    Workspace workspace;
    ListedAmplifier lia{workspace};
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowDetailTest, AMaskThatIsNoBusMaskSearchesTheBusesThisProgramReachesAndSaysSo)
{
    ASSERT_TRUE(lia.started);
    // One text that is no number and the two integers just outside the range, 64 above 63 and -1
    // below 0. Each must lead to the same search.
    for (const char* mask : {"banana", "64", "-1"}) {
        SCOPED_TRACE(mask);
        workspace.WriteSettings(std::string("Mask=") + mask + "\n");
        Build();
        const std::string why = std::string(mask) == "banana"
                                    ? "Mask: \"banana\" is not a number"
                                    : std::string("Mask: ") + mask + " is outside 0 to 63";
        EXPECT_TRUE(Logged(workspace.SettingsFile() + ": " + why +
                           "; USB, TCPIP and ASRL are searched instead."))
            << window->form->EventLog->toPlainText().toStdString();
        EXPECT_TRUE(Logged("Scanning (USB|TCPIP|ASRL)?*INSTR for devices..."));
        // The simulated amplifier, on the LAN, is found and opened.
        ASSERT_TRUE(WaitFor([&] { return Opened(); }, 60000));
        // Closed before the next round writes its settings. Otherwise the old window would store
        // over the new mask when it is replaced. The mask stored is 11, which lies within 0 to 63,
        // and not the refused text.
        window.reset();
        EXPECT_NE(workspace.ReadSettings().find("\nMask=11\n"), std::string::npos);
    }
}

TEST_F(WindowDetailTest, AnEmptyHostIsNotWrittenAsALineWithoutEquals)
{
    workspace.ListResources({});
    ModalCloser closer; // the box of the empty discovery
    // The empty host is the case in question; "lab1" shows that a real one is still written.
    for (const char* host : {"", "lab1"}) {
        workspace.WriteSettings(std::string("Mask=2\nHost=") + host + "\n");
        Build();
        ASSERT_TRUE(WaitFor([&] { return !closer.seen.empty(); }));
        // Emptied after every start, so the next wait answers to the box of the next window and
        // not to this one.
        closer.seen.clear();
        window.reset();
        const std::string written = workspace.ReadSettings();
        if (*host == '\0') {
            // The search has no equals sign in it, so it would find both a bare "Host" and a
            // "Host=" line: an empty host must leave no line at all.
            EXPECT_EQ(written.find("\nHost"), std::string::npos) << written;
        } else {
            EXPECT_NE(written.find("\nHost=lab1\n"), std::string::npos) << written;
        }
        // Either way the next start reads it as it was, without a word of refusal.
        Build();
        // Reading a file without the line must give the empty host again, which makes leaving it
        // out the same as storing it.
        EXPECT_EQ(window->io->settings.Host, host);
        EXPECT_TRUE(window->io->settings.StartupRefusals().empty());
        ASSERT_TRUE(WaitFor([&] { return !closer.seen.empty(); }));
        closer.seen.clear();
        window.reset();
    }
}

TEST_F(WindowDetailTest, LoadSaveAndExitAnswerTheirShortcuts)
{
    workspace.ListResources({});
    ModalCloser boxes;
    Build();
    ASSERT_TRUE(WaitFor([&] { return !boxes.seen.empty(); }));
    MainWindowForm& f = *window->form;
    // The menu texts stay as they are.
    EXPECT_EQ(f.actionLoad_Configuration->text(), "Load");
    EXPECT_EQ(f.actionSave_Configuration->text(), "Save");
    EXPECT_EQ(f.actionExit->text(), "Exit");
    EXPECT_EQ(f.actionLoad_Configuration->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(f.actionSave_Configuration->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(f.actionExit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    window->show();
    // Shortcuts are handled for the active window only, so it is activated before each press;
    // closing a dialog may have moved the focus.
    const auto press = [&](Qt::Key key) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), key, Qt::ControlModifier);
    };
    // Needed before the first press: the dialog opens within the key press and would hold the test
    // there if nothing cancelled it.
    FileDialogCanceller dialogs;
    press(Qt::Key_O);
    press(Qt::Key_S);
    // The titles tell the two dialogs apart, and their order shows that each key reached its own
    // action.
    EXPECT_EQ(dialogs.seen, (std::vector<std::string>{"Select File", "Store File"}));
    press(Qt::Key_Q);
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
}

TEST_F(WindowDetailTest, FileAndHelpOpenFromTheKeyboard)
{
    workspace.ListResources({});
    ModalCloser boxes;
    Build();
    ASSERT_TRUE(WaitFor([&] { return !boxes.seen.empty(); }));
    MainWindowForm& f = *window->form;
    // The menu texts stay as they are.
    EXPECT_EQ(f.menuFile->title(), "File");
    EXPECT_EQ(f.menuHelp->title(), "Help");
    window->show();
    // Each menu opens on its first item: Return takes it (the Load dialog; the About box).
    FileDialogCanceller dialogs;
    // Counts the About boxes that belong to the window. The test looks for growth in this number,
    // so an earlier box does no harm.
    const auto abouts = [&] { return window->findChildren<AboutDialog*>().size(); };
    const struct
    {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QMenu* menu;
        // The item expected to be active when the menu opens; it also decides below which result
        // Return must have.
        QAction* first;
    } keys[] = {{"Alt+F", Qt::Key_F, Qt::AltModifier, f.menuFile, f.actionLoad_Configuration},
                {"F10", Qt::Key_F10, Qt::NoModifier, f.menuFile, f.actionLoad_Configuration},
                {"Alt+H", Qt::Key_H, Qt::AltModifier, f.menuHelp, f.actionAbout}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        // Opens the menu by its key and checks the active item. It runs twice for each key, once
        // to leave with Escape and once to choose with Return.
        const auto open = [&] {
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            QTest::keyClick(window.get(), k.key, k.modifiers);
            ASSERT_TRUE(WaitFor([&] { return k.menu->isVisible(); }));
            EXPECT_EQ(k.menu->activeAction(), k.first);
        };
        open();
        QTest::keyClick(k.menu, Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([&] { return !k.menu->isVisible(); }));
        // Forgets earlier dialogs, so that the one title expected below comes from this Return.
        dialogs.seen.clear();
        const int aboutsBefore = abouts();
        open();
        QTest::keyClick(k.menu, Qt::Key_Return);
        EXPECT_TRUE(WaitFor([&] { return !k.menu->isVisible(); }));
        if (k.first == f.actionAbout) {
            EXPECT_TRUE(WaitFor([&] { return abouts() == aboutsBefore + 1; }));
        } else {
            EXPECT_TRUE(WaitFor([&] { return !dialogs.seen.empty(); }));
            EXPECT_EQ(dialogs.seen, std::vector<std::string>{"Select File"});
        }
    }
}

TEST_F(WindowDetailTest, ANameTooLongForAFolderIsSaidSoInABoxThatFitsTheWindow)
{
    ASSERT_TRUE(lia.started);
    capture_test::TempFolder data;
    // The working folder becomes the temporary one, so a "Data" folder made by the capture would
    // appear there. It is declared after `data` and so is undone before that folder goes.
    capture_test::WorkingFolder here{data.path};
    Build();
    ASSERT_TRUE(WaitFor([&] { return Opened(); }, 60000));
    window->resize(789, 632);
    MainWindowForm& f = *window->form;
    f.MainTab->setCurrentWidget(f.CaptureTab);
    f.CaptureXCheckBox->setChecked(true);
    f.ExperimentEdit->setText(QString(300, QLatin1Char('n')));
    // setText does not emit this signal, so it is sent by hand, as when a user leaves the field.
    emit f.ExperimentEdit->editingFinished();
    std::vector<std::string> texts;
    int widest = 0;
    QTimer answer;
    // The click below does not return while the box is open. This timer runs inside the box's
    // event loop, notes the text and the width it asks for, and then accepts it.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts.push_back(box->text().toStdString());
            widest = std::max(widest, box->sizeHint().width());
            box->accept();
        }
    });
    answer.start(10);
    lia.Sim().ClearLog();
    f.CaptureRecordStartButton->click();
    ASSERT_EQ(texts.size(), 1u);
    // rfind with position 0 tests for a beginning. Of the 300 letters the message quotes 40 and
    // then "...", which keeps the box narrow.
    EXPECT_EQ(
        texts[0].rfind("The experiment name \"" + std::string(40, 'n') + "...\" is too long", 0),
        0u)
        << texts[0];
    EXPECT_LE(widest, window->width()) << "the box fits the window";
    // A refused start leaves nothing behind: the button can be pressed again, no folder is made
    // and the instrument receives no command.
    EXPECT_TRUE(f.CaptureRecordStartButton->isEnabled());
    EXPECT_FALSE(Poco::File(data / "Data").exists());
    EXPECT_TRUE(lia.Sim().ReceivedLines().empty()) << "nothing was sent";
}

TEST_F(WindowDetailTest, ALongStatusIsCutToTheWindowAndNeverWidensIt)
{
    ASSERT_TRUE(lia.started);
    capture_test::TempFolder data;
    capture_test::WorkingFolder here{data.path};
    Build();
    ASSERT_TRUE(WaitFor([&] { return Opened(); }, 60000));
    MainWindowForm& f = *window->form;
    f.MainTab->setCurrentWidget(f.CaptureTab);
    window->show();
    // Layout changes are posted as events. Delivering them here makes the sizes current at once,
    // without running the event loop.
    const auto settled = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    settled();
    // The narrowest the form's own layout allows on this page.
    const int narrowest = window->minimumSizeHint().width();
    window->resize(narrowest, window->height());
    settled();
    ASSERT_EQ(window->width(), narrowest);

    f.CaptureXCheckBox->setChecked(true);
    f.ExperimentEdit->setText(QString(300, QLatin1Char('n')));
    emit f.ExperimentEdit->editingFinished();
    {
        // Lives in this block only, to answer the one box of the refused start.
        ModalCloser closer;
        f.CaptureRecordStartButton->click();
        ASSERT_EQ(closer.seen.size(), 1u);
    }
    settled();
    auto* label = f.statusBar->findChild<StatusLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(label, nullptr);
    const QString said = label->text();
    ASSERT_TRUE(said.startsWith("Status: The experiment name \"")) << said.toStdString();
    // Makes sure the case is real: the text is wider than the window, so it has to be cut.
    EXPECT_GT(label->fontMetrics().horizontalAdvance(said), window->width());
    EXPECT_EQ(window->width(), narrowest);
    EXPECT_EQ(window->minimumSizeHint().width(), narrowest);
    // Cut where it is drawn; whole in the tool tip and the log.
    const QString shown = label->shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // chopped(1) takes off the ellipsis; what remains must be the unchanged beginning of the
    // message.
    EXPECT_TRUE(said.startsWith(shown.chopped(1)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
    EXPECT_EQ(label->toolTip(), said);
    // The log has the message without the "Status: " in front, so that prefix is taken off before
    // comparing whole lines.
    EXPECT_TRUE(Logged(said.mid(int(qstrlen("Status: "))).toStdString()));

    // Wide enough, the line is whole and needs no tool tip; narrowed again, it is cut again.
    const int wide = label->fontMetrics().horizontalAdvance(said) + 2 * narrowest;
    window->resize(wide, window->height());
    settled();
    ASSERT_EQ(window->width(), wide);
    EXPECT_EQ(label->shownText(), said);
    EXPECT_TRUE(label->toolTip().isEmpty());
    // Back to the narrowest width, to show that having displayed the whole line did not raise the
    // minimum and that the tool tip returns with the cut.
    window->resize(narrowest, window->height());
    settled();
    EXPECT_EQ(window->width(), narrowest);
    EXPECT_EQ(label->toolTip(), said);
}

} // namespace test_window_details
