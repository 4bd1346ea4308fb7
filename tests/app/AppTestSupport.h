// Shared pieces of the application tests: a simulated amplifier served over HiSLIP on
// loopback and listed in a resource file of the test's own (the VISA layer's discovery
// finds it there), a temporary "Settings.ini" that searches the TCPIP bus, a closer for
// the modal boxes the window opens, and which of the lines the amplifier received set
// something.
#pragma once

#include "tools/sim7265/SimServer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace AppTest {

/// The search expression of the TCPIP bus alone (settings Mask 2).
inline const std::string TcpipExpression = "(TCPIP)?*INSTR";

/// A temporary folder holding the resource file (VYR_VISA_RESOURCES points at it while
/// the object lives) and "Settings.ini".
class Workspace
{
public:
    Workspace()
    {
        setenv("VYR_VISA_RESOURCES", ResourceFile().c_str(), 1);
        ListResources({});
        WriteSettings("Mask=2\n");
    }
    ~Workspace() { unsetenv("VYR_VISA_RESOURCES"); }

    std::string PathOf(const char* name) const
    {
        return QDir(dir.path()).filePath(QString::fromLatin1(name)).toStdString();
    }
    std::string ResourceFile() const { return PathOf("visa-resources"); }
    std::string SettingsFile() const { return PathOf("Settings.ini"); }

    void ListResources(const std::vector<std::string>& names) const
    {
        std::ofstream out(ResourceFile());
        for (const auto& name : names)
            out << name << "\n";
    }
    void WriteSettings(const std::string& text) const { std::ofstream(SettingsFile()) << text; }
    std::string ReadSettings() const
    {
        std::ifstream in(SettingsFile());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    QTemporaryDir dir;
};

/// A simulated amplifier on loopback, listed in the workspace's resource file.
class ListedAmplifier
{
public:
    explicit ListedAmplifier(const Workspace& workspace)
    {
        started = server.StartHislip();
        workspace.ListResources({server.HislipResourceName()});
    }
    Vyr::Sim7265::Simulator& Sim() { return server.Instrument(); }

    Vyr::Sim7265::SimServer server;
    bool started = false;
};

/// While alive, accepts every modal dialog that opens and notes the texts of message boxes.
class ModalCloser
{
public:
    ModalCloser()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr)
                return;
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                seen.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->accept();
        });
        timer.start();
    }
    std::vector<std::string> seen;

private:
    QTimer timer;
};

/// Whether an amplifier's line sets something: a query is its mnemonic alone, or with the
/// number of what it asks of several ("DAC. 1", "CH 2", "DEFEQU 1"); a setting has more.
inline bool IsSettingLine(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while ((start = line.find_first_not_of(' ', start)) != std::string::npos) {
        const std::size_t end = line.find(' ', start);
        words.push_back(line.substr(start, end - start));
        start = end;
    }
    if (words.empty())
        return false;
    static const char* const indexed[] = {"DAC.", "ADC.", "ADC", "CH",  "DEFEQU", "C1",
                                          "C2",   "EQU",  "DC",  "DC.", "DCB"};
    const bool asksOfSeveral =
        std::find(std::begin(indexed), std::end(indexed), words[0]) != std::end(indexed);
    return words.size() > (asksOfSeveral ? 2u : 1u);
}

/// The setting lines among lines, in order.
inline std::vector<std::string> SettingLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> settings;
    for (const std::string& line : lines)
        if (IsSettingLine(line))
            settings.push_back(line);
    return settings;
}

/// Chooses item index of box as a user does: in its opened list, the item it shows too
/// (the box emits activated; currentIndexChanged too when the index changes).
inline void Choose(QComboBox* box, int index)
{
    box->showPopup();
    QAbstractItemView* list = box->view();
    list->setCurrentIndex(box->model()->index(index, box->modelColumn(), box->rootModelIndex()));
    QTest::keyClick(list, Qt::Key_Return);
}

/// Ends a file dialog as a user does who types name and takes it: typed into its name field
/// and ended as accepted, without the dialog's own checks, which race with its file model's
/// listing (selectFile leaves a focused name field alone); the typed name is what
/// selectedFiles() gives the window. False, with the dialog rejected, when it has no name
/// field.
inline bool AcceptFileDialog(QFileDialog* dialog, const std::string& name)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit == nullptr) {
        dialog->reject();
        return false;
    }
    edit->setText(QString::fromStdString(name));
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    return true;
}

/// Runs the event loop until done() holds; false after timeoutMs.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

/// Runs the event loop until a call queued now on context's thread has run: everything
/// posted before it (what a worker raised so far) has been delivered by then.
inline bool DeliverQueued(QObject* context, int timeoutMs = 30000)
{
    const auto delivered = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        context, [delivered] { *delivered = true; }, Qt::QueuedConnection);
    return WaitFor([&] { return *delivered; }, timeoutMs);
}

/// File > Save's work on window (MainWindow): saves path and runs the event loop until the
/// file is written or not, the amplifier's state read off the GUI thread first; whether it
/// was written.
template <class Window>
bool SaveConfiguration(Window& window, const std::string& path, bool fromControls = true)
{
    const auto written = std::make_shared<int>(-1);
    window.saveConfiguration(path, fromControls, [written](bool ok) { *written = ok ? 1 : 0; });
    WaitFor([&] { return *written >= 0; }, 60000);
    return *written == 1;
}

} // namespace AppTest
