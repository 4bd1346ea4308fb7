// The window opened on a simulated amplifier for the tests of its front-panel controls: the
// lines each action makes the amplifier receive, waited for until the exchange is quiet.
#pragma once

#include "AppTestSupport.h"
#include "app/MainWindow.h"
#include "app/forms/MainWindowForm.h"
#include "platform/visa/visa.h"

#include <QAbstractSpinBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace front_panel_test {

using AppTest::ListedAmplifier;
using AppTest::WaitFor;
using AppTest::Workspace;
using Lines = std::vector<std::string>;

/// The text as the user leaves it in the field (edited, as typing marks it), then the end
/// of the editing.
inline void Finish(QLineEdit* edit, const char* text)
{
    edit->setText(QString::fromUtf8(text));
    edit->setModified(true);
    emit edit->editingFinished();
}

/// Types text into a field as a user does, the old text selected first.
inline void Type(QWidget* field, const char* text)
{
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
        spin->selectAll();
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
    QTest::keyClicks(field, QString::fromLatin1(text));
}
inline void Enter(QWidget* field)
{
    QTest::keyClick(field, Qt::Key_Return);
}
/// The field loses the keyboard focus (another field is clicked).
inline void Leave(QWidget* field)
{
    field->clearFocus();
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
}

class FrontPanelTest : public ::testing::Test
{
protected:
    /// Builds the window in the reference mode given (its settings; the open sends it to
    /// the instrument) and waits until the state read and every command it caused are over.
    void Open(int mode, const std::string& moreSettings = {})
    {
        ASSERT_TRUE(lia.started);
        workspace.WriteSettings("Mask=2\nPoll=0\nReferenceMode=" + std::to_string(mode) + "\n" +
                                moreSettings);
        lia.Sim().SetBusyTime("", 0.2);
        lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.digitalPort = 0x05; });
        window = std::make_unique<MainWindow>(nullptr, workspace.SettingsFile());
        ASSERT_TRUE(WaitFor([&] { return window->form->ModelLabel->text() == "7265"; }, 60000));
        ASSERT_TRUE(WaitFor([&] {
            return lia.Sim().GetSettings().referenceMode == mode &&
                   window->io->driver->referenceMode.load() == mode;
        }));
        Settle(500);
        ASSERT_TRUE(window->busyDialog.isNull());
        lia.Sim().ClearLog();
    }

    /// No support job wanted and no line received for quietMs.
    void Settle(int quietMs)
    {
        std::size_t seen = static_cast<std::size_t>(-1);
        QElapsedTimer quiet;
        quiet.start();
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::size_t now = lia.server.LinesHandled();
                const bool jobs =
                    (window->io->driver->JobRequests() & Vyr::SR7265::SupportRequests) != 0;
                if (now != seen || jobs) {
                    seen = now;
                    quiet.restart();
                    return false;
                }
                return quiet.elapsed() >= quietMs;
            },
            60000));
    }

    /// Runs action and returns the lines it made the instrument receive.
    Lines LinesOf(const std::function<void()>& action, std::size_t expected, int quietMs = 150)
    {
        lia.Sim().ClearLog();
        action();
        WaitFor([&] { return lia.Sim().ReceivedLines().size() >= expected; }, 60000);
        Settle(quietMs);
        return lia.Sim().ReceivedLines();
    }

    Lines Received() { return lia.Sim().ReceivedLines(); }

    /// Another program on the amplifier: a VISA session of its own sends line (with
    /// deadlines a loaded machine does not miss).
    void SendBeside(const std::string& line)
    {
        ViSession rm = VI_NULL, vi = VI_NULL;
        ASSERT_GE(viOpenDefaultRM(&rm), VI_SUCCESS);
        const ViStatus opened =
            viOpen(rm, lia.server.HislipResourceName().c_str(), VI_NULL, 60000, &vi);
        if (opened < VI_SUCCESS)
            viClose(rm);
        ASSERT_GE(opened, VI_SUCCESS);
        viSetAttribute(vi, VI_ATTR_TMO_VALUE, 60000);
        const std::string bytes = line + "\n";
        ViUInt32 written = 0;
        EXPECT_GE(viWrite(vi, reinterpret_cast<ViConstBuf>(bytes.data()),
                          static_cast<ViUInt32>(bytes.size()), &written),
                  VI_SUCCESS);
        viClose(vi);
        viClose(rm);
    }

    std::string StatusLine()
    {
        const auto* label =
            Form().statusBar->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        return label == nullptr ? std::string() : label->text().toStdString();
    }

    ApplicationSettings& Settings() { return window->io->settings; }
    MainWindowForm& Form() { return *window->form; }

    /// Every bar value shown, in order, from now on.
    void RecordProgress()
    {
        QObject::connect(Form().ConfigureProgressBar, &QProgressBar::valueChanged,
                         [this](int value) { progress.push_back(value); });
    }

    Workspace workspace;
    ListedAmplifier lia{workspace};
    std::unique_ptr<MainWindow> window;
    std::vector<int> progress;
};

} // namespace front_panel_test
