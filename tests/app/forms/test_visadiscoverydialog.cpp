// The discovery-options dialog: bus mask and host round trip through the widgets, a
// confirmation raises the choice on the GUI thread, a cancel raises nothing, and a host
// that is not a host name or IP address is refused and the previous one kept, and so is a
// host the VISA library cannot reach, with the library's reason.
#include "app/forms/VisaDiscoveryDialog.h"
#include "app/forms/WidgetHelpers.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_visadiscoverydialog {

namespace {

// Drives the dialog through its own widgets, found by object name, and compares what a Listener
// collects from busMaskChangeOutput with what the user appeared to choose. Run blocks until the
// dialog closes, so the user's part is queued on a zero timer first and executes inside the
// dialog's event loop, where it must end in accept or reject. Refusal tests nest a second timer
// the same way to answer the warning box. The last tests call the check-mask and text helpers on
// bare widgets, without a dialog.
struct Listener
{
    void onBusMaskChanged(const Vyr::BusMaskChangeEvent& event)
    {
        received.push_back(event.settings);
    }
    std::vector<Vyr::DiscoverySettings> received;
};

class VisaDiscoveryDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog.busMaskChangeOutput.Connect(&listener, &Listener::onBusMaskChanged);
    }

    QLineEdit* host() { return dialog.findChild<QLineEdit*>(QStringLiteral("HostEdit")); }
    QListWidget* buses() { return dialog.findChild<QListWidget*>(QStringLiteral("BusList")); }

    // Runs the dialog; once it is shown, act plays the user's part.
    int run(const std::function<void()>& act)
    {
        // Queued before Run because nothing after Run executes until the dialog closes. The timer
        // fires on the first pass of the event loop, and act has to close the dialog or Run does
        // not return.
        QTimer::singleShot(0, &dialog, act);
        return dialog.Run();
    }

    // Makes rows the whole selection by clearing every check first, so checks loaded by Run or
    // left by an earlier case do not add to the mask.
    void check(const std::vector<int>& rows)
    {
        for (int i = 0; i < buses()->count(); ++i)
            buses()->item(i)->setCheckState(Qt::Unchecked);
        for (int row : rows)
            buses()->item(row)->setCheckState(Qt::Checked);
    }

    // Mask 1 is row 0 alone. Declared before dialog because members are initialised in order and
    // the dialog is built from it.
    Vyr::DiscoverySettings start{1, "visa-host"};
    VisaDiscoveryDialog dialog{nullptr, start};
    Listener listener;
};

TEST_F(VisaDiscoveryDialogTest, ListsTheSixBusesWithoutChecksUntilRun)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Instrument Discovery Options"));
    ASSERT_EQ(buses()->count(), 6);
    const char* names[] = {"USB", "TCPIP", "GPIB", "ASRL", "PXI", "VXI"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(buses()->item(i)->text(), QString::fromLatin1(names[i]));
        // An item whose check state was never set holds no data for this role. checkState() would
        // report Unchecked here as well, so it could not tell an unchecked box from no box.
        EXPECT_FALSE(buses()->item(i)->data(Qt::CheckStateRole).isValid());
    }
    EXPECT_EQ(dialog.size(), QSize(357, 240));
}

TEST_F(VisaDiscoveryDialogTest, RunShowsTheChoiceAndConfirmingRaisesIt)
{
    struct Case
    {
        std::vector<int> rows;
        const char* typed;
        int mask;
        const char* host;
    };
    // Row n contributes 1 << n, so rows 0 and 2 give 1 + 4 = 5 and all six give 63. Blanks around
    // the typed host are dropped, a port is kept, and an empty selection with an empty host is a
    // valid choice.
    const std::vector<Case> cases{
        {{}, "", 0, ""},
        {{0, 2}, "  192.168.1.20  ", 5, "192.168.1.20"},
        {{0, 1, 2, 3, 4, 5}, "lab-visa.example.org:3537", 63, "lab-visa.example.org:3537"},
        {{2}, "[fe80::1]:4000", 4, "[fe80::1]:4000"},
    };
    // A VISA library that reaches every server.
    dialog.hostCheck = [](const std::string&) { return std::string(); };
    Vyr::DiscoverySettings last = start;
    for (const Case& c : cases) {
        listener.received.clear();
        // Starts at a count the test cannot expect, so an act that never ran fails the comparison
        // with 1.
        std::size_t duringAccept = 99;
        int shownMask = 0;
        std::string shownHost;
        const int result = run([&] {
            // Read before check and setText overwrite what Run put into the widgets.
            Vyr::busMaskFromChecks(buses(), shownMask);
            shownHost = Vyr::widgetText(host());
            check(c.rows);
            host()->setText(QString::fromUtf8(c.typed));
            dialog.accept();
            duringAccept = listener.received.size(); // delivered before accept returns
        });
        // Each run shows the last confirmed choice.
        EXPECT_EQ(shownMask, last.busMask);
        EXPECT_EQ(shownHost, last.host);
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(duringAccept, 1u);
        ASSERT_EQ(listener.received.size(), 1u);
        const Vyr::DiscoverySettings& got = listener.received.front();
        EXPECT_EQ(got.GetBusMask(), c.mask) << c.typed;
        EXPECT_EQ(got.host, c.host);
        EXPECT_EQ(got.busNames.Count(), 6u);
        EXPECT_EQ(dialog.Settings(), got);
        last = got;
    }
}

TEST_F(VisaDiscoveryDialogTest, CancelRaisesNothingAndKeepsTheChoice)
{
    const int result = run([&] {
        check({3});
        host()->setText(QStringLiteral("other-host"));
        dialog.reject();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(listener.received.empty());
    EXPECT_EQ(dialog.Settings(), start);
    int mask = 0;
    // The second run shows whether the cancelled edits, row 3 and other-host, were discarded from
    // the widgets as well as from the settings.
    run([&] {
        Vyr::busMaskFromChecks(buses(), mask);
        EXPECT_EQ(Vyr::widgetText(host()), "visa-host");
        dialog.reject();
    });
    EXPECT_EQ(mask, 1);
}

TEST_F(VisaDiscoveryDialogTest, RefusesAHostThatIsNoHostNameOrAddress)
{
    // Each entry breaks a different rule: forbidden characters, an inner blank, an empty label
    // between dots, a port one above the maximum of 65535, and an unclosed bracket.
    for (const char* typed : {"evil/)(|GPIB?*", "two words", "a..b", "host:65536", "[::1"}) {
        QString warning;
        bool stayedOpen = false;
        std::string hostAfter;
        run([&] {
            check({1});
            host()->setText(QString::fromUtf8(typed));
            // Must be queued before accept, which does not return while the warning is open. The
            // timer fires in the warning's own event loop, when the box is the active modal
            // widget, and closes it.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                warning = box->text();
                box->accept();
            });
            dialog.accept(); // the warning runs modally here
            stayedOpen = dialog.isVisible();
            hostAfter = Vyr::widgetText(host());
            // The refusal leaves the dialog open, so it is cancelled here to let Run return.
            dialog.reject();
        });
        EXPECT_TRUE(warning.contains(QString::fromUtf8(typed))) << warning.toStdString();
        EXPECT_TRUE(stayedOpen) << typed;
        EXPECT_EQ(hostAfter, "visa-host") << typed;
        EXPECT_TRUE(listener.received.empty()) << typed;
        EXPECT_EQ(dialog.Settings().host, "visa-host");
    }
}

TEST_F(VisaDiscoveryDialogTest, ConfirmationAroundTheCheckKeepsThePreviousHost)
{
    host()->setText(QStringLiteral("two words"));
    dialog.done(QDialog::Accepted); // emits accepted() without accept()
    // The choice is still raised once, with the unusable text replaced by the host the dialog was
    // built with.
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_EQ(listener.received.front().host, "visa-host");
}

// hostCheck is left at its default here. Both hosts are well formed, so they pass the syntax check
// and are refused only for being unreachable.
TEST_F(VisaDiscoveryDialogTest, RefusesAHostTheVisaLibraryCannotReachWithItsReason)
{
    // This computer's VISA library reaches no VISA server: every host is refused at OK.
    for (const char* typed : {"lab1", "127.0.0.2:3537"}) {
        QString warning;
        bool stayedOpen = false;
        std::string hostAfter;
        run([&] {
            check({1});
            host()->setText(QString::fromUtf8(typed));
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                warning = box->text();
                box->accept();
            });
            dialog.accept();
            stayedOpen = dialog.isVisible();
            hostAfter = Vyr::widgetText(host());
            dialog.reject();
        });
        EXPECT_EQ(warning.toStdString(),
                  "The VISA server " + std::string(typed) +
                      " cannot be reached: this computer's VISA library does not reach VISA "
                      "servers (visa://). Leave Host empty to search this computer.");
        EXPECT_TRUE(stayedOpen) << typed;
        EXPECT_EQ(hostAfter, typed); // left for the user to correct or clear
        EXPECT_TRUE(listener.received.empty()) << typed;
    }
    // Cleared, the same choice is confirmed and searches this computer.
    run([&] {
        check({1});
        host()->clear();
        dialog.accept();
    });
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_EQ(listener.received.front().host, "");
    EXPECT_EQ(listener.received.front().GetBusMask(), 2);

    // A confirmation around the check keeps the previous host.
    host()->setText(QStringLiteral("lab1"));
    dialog.done(QDialog::Accepted);
    // The list was not cleared after the confirmation above, so this is the second entry. The
    // previous host is now the empty one confirmed there, no longer visa-host.
    ASSERT_EQ(listener.received.size(), 2u);
    EXPECT_EQ(listener.received.back().host, "");
}

TEST(VisaDiscoveryDialog, ConfirmationClearsBitsAboveTheSixBuses)
{
    // 0x45 is 64 + 4 + 1. Bit 6 has no bus, so confirming without touching a widget must leave 4 +
    // 1 = 0x05.
    VisaDiscoveryDialog dialog(nullptr, Vyr::DiscoverySettings(0x45, ""));
    Listener listener;
    dialog.busMaskChangeOutput.Connect(&listener, &Listener::onBusMaskChanged);
    QTimer::singleShot(0, &dialog, [&] { dialog.accept(); });
    dialog.Run();
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_EQ(listener.received.front().busMask, 0x05);
}

TEST(BusMaskChecks, RoundTripKeepsTheSixBusBits)
{
    QListWidget list;
    for (const char* name : {"USB", "TCPIP", "GPIB", "ASRL", "PXI", "VXI"})
        list.addItem(QString::fromLatin1(name));
    // 0x2a checks rows 1, 3 and 5. 0x7f and -1 also set bits above the sixth bus, and both come
    // back as 0x3f.
    for (int mask : {0, 1, 5, 0x2a, 63, 0x7f, -1}) {
        Vyr::setChecksFromBusMask(&list, mask);
        for (int i = 0; i < list.count(); ++i)
            EXPECT_EQ(list.item(i)->checkState() == Qt::Checked, (mask >> i & 1) != 0);
        // Starts at 0 because busMaskFromChecks keeps bits already present that have no row in the
        // list.
        int back = 0;
        Vyr::busMaskFromChecks(&list, back);
        EXPECT_EQ(back, mask & 0x3f) << mask;
    }
}

TEST(BusMaskChecks, RowsBeyondTheBusesAreNeverChecked)
{
    QListWidget list;
    for (int i = 0; i < 8; ++i)
        list.addItem(QString::number(i));
    Vyr::setChecksFromBusMask(&list, 0xff);
    EXPECT_EQ(list.item(6)->checkState(), Qt::Unchecked);
    // Row 7 would add 0x80 if it counted. The result 0x13f is 0x3f from the six bus rows plus the
    // 0x100 passed in, so a check beyond the buses is ignored.
    list.item(7)->setCheckState(Qt::Checked);
    int mask = 0x100; // bit of a row the list does not have: kept
    Vyr::busMaskFromChecks(&list, mask);
    EXPECT_EQ(mask, 0x13f);
}

TEST(WidgetText, IsUtf8)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("10 µs ϕ"));
    // The expected bytes are written out: U+00B5 is C2 B5 and U+03D5 is CF 95 in UTF-8. A
    // conversion through Latin-1 would lose the second character.
    EXPECT_EQ(Vyr::widgetText(&edit), "10 \xc2\xb5s \xcf\x95");
}

} // namespace

} // namespace test_visadiscoverydialog
