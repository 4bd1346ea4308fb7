// Widget bindings on real Qt widgets: every kind in both directions, the last-value
// cache, and the list's passes.
#include "framework/settings/ControlLoader.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace test_controlloader {

namespace {

using Vyr::ControlLoader;
using Vyr::GuiLoaderList;

// Shows `shown` in the widget, lets `edit` change the widget as a user would, and
// returns what a fresh read stores into the variable.
template <class W, class T, class Check, class Edit>
T ShowEditRead(W& widget, T shown, Check check, Edit edit)
{
    // The loader gets the addresses of the widget and of this local, so what FromGui stores
    // arrives here and is returned. With an edit that does nothing, the result is what the widget
    // makes of `shown`, which need not equal it: a check box shown char(5) returns 1.
    T variable = shown;
    ControlLoader<W, T> loader(&widget, &variable);
    loader.ToGui();
    check(widget);
    edit(widget);
    // ToGui has just filled the cache, and while it holds, FromGui leaves the variable alone.
    // Without this call the edit would be lost and `shown` returned.
    loader.Invalidate();
    loader.FromGui();
    return variable;
}

TEST(ControlLoader, DoubleSpinBox)
{
    QDoubleSpinBox box;
    // A new box accepts 0 to 99.99, so without the wider range -3.5 would be clamped to 0. Both
    // test values are exact in binary, which lets the float be compared with EXPECT_EQ.
    box.setRange(-1000, 1000);
    box.setDecimals(3);
    const float read = ShowEditRead(
        box, 12.25f, [](QDoubleSpinBox& w) { EXPECT_DOUBLE_EQ(w.value(), 12.25); },
        [](QDoubleSpinBox& w) { w.setValue(-3.5); });
    EXPECT_EQ(read, -3.5f);
}

TEST(ControlLoader, SpinBox)
{
    QSpinBox box;
    box.setRange(0, 999);
    const int read = ShowEditRead(
        box, 17, [](QSpinBox& w) { EXPECT_EQ(w.value(), 17); }, [](QSpinBox& w) { w.setValue(4); });
    EXPECT_EQ(read, 4);
}

TEST(ControlLoader, CheckBoxForFlagsAndBytes)
{
    QCheckBox box;
    EXPECT_FALSE(ShowEditRead(
        box, true, [](QCheckBox& w) { EXPECT_TRUE(w.isChecked()); },
        [](QCheckBox& w) { w.setChecked(false); }));
    // A byte is shown as checked when it is not zero and read back as 0 or 1, so 5 becomes 1 even
    // though nobody touched the box.
    EXPECT_EQ(
        ShowEditRead(
            box, char(5), [](QCheckBox& w) { EXPECT_TRUE(w.isChecked()); }, [](QCheckBox&) {}),
        1);
    EXPECT_EQ(ShowEditRead(
                  box, char(0), [](QCheckBox& w) { EXPECT_FALSE(w.isChecked()); },
                  [](QCheckBox& w) { w.setChecked(true); }),
              1);
}

TEST(ControlLoader, ComboBoxForIndexesAndFlags)
{
    QComboBox combo;
    combo.addItems({"a", "b", "c"});
    EXPECT_EQ(ShowEditRead(
                  combo, 2, [](QComboBox& w) { EXPECT_EQ(w.currentIndex(), 2); },
                  [](QComboBox& w) { w.setCurrentIndex(1); }),
              1);
    // A flag selects index 0 or 1, but on reading, an index other than 0 counts as true, so index
    // 2 gives true here.
    EXPECT_TRUE(ShowEditRead(
        combo, true, [](QComboBox& w) { EXPECT_EQ(w.currentIndex(), 1); },
        [](QComboBox& w) { w.setCurrentIndex(2); }));
    EXPECT_FALSE(ShowEditRead(
        combo, true, [](QComboBox&) {}, [](QComboBox& w) { w.setCurrentIndex(0); }));

    QComboBox emptyCombo; // no current item reads index -1
    EXPECT_EQ(ShowEditRead(
                  emptyCombo, 3, [](QComboBox&) {}, [](QComboBox&) {}),
              -1);
    // Index -1 is not 0 either, so a flag bound to an empty combo box turns from false to true on
    // a fresh read.
    EXPECT_TRUE(ShowEditRead(
        emptyCombo, false, [](QComboBox&) {}, [](QComboBox&) {}));
}

TEST(ControlLoader, CheckableGroupBox)
{
    QGroupBox group;
    // A plain group box ignores setChecked. Once made checkable it starts out checked, so showing
    // false is a real change.
    group.setCheckable(true);
    EXPECT_TRUE(ShowEditRead(
        group, false, [](QGroupBox& w) { EXPECT_FALSE(w.isChecked()); },
        [](QGroupBox& w) { w.setChecked(true); }));
}

TEST(ControlLoader, LineEditForTextIntsAndFloats)
{
    QLineEdit edit;
    // Text crosses in both directions as UTF-8: the two bytes C2 B5 must appear as one character
    // in the widget, and accented input must come back as the same bytes.
    EXPECT_EQ(ShowEditRead(
                  edit, std::string("Mess\xC2\xB5ng"),
                  [](QLineEdit& w) { EXPECT_EQ(w.text(), QString::fromUtf8("Mess\xC2\xB5ng")); },
                  [](QLineEdit& w) { w.setText(QString::fromUtf8("\xC3\xA9t\xC3\xA9")); }),
              "\xC3\xA9t\xC3\xA9");

    // The prefix picks the base, so "010" is octal 8. Empty or unreadable text stores 0 and does
    // not keep the earlier 123.
    const struct
    {
        const char* text;
        int value;
    } ints[] = {{"0x10", 16}, {"010", 8}, {"", 0}, {"abc", 0}, {"-7", -7}};
    for (const auto& c : ints) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ShowEditRead(
                      edit, 123, [](QLineEdit& w) { EXPECT_EQ(w.text(), "123"); },
                      [&](QLineEdit& w) { w.setText(c.text); }),
                  c.value);
    }
}

// Mended: a float line edit showed one decimal, so 0.005 came back as 0 and 1.26 as 1.3.
TEST(ControlLoader, FloatLineEditKeepsSixSignificantDigits)
{
    const struct
    {
        float value;
        const char* shown;
    } cases[] = {{0.005f, "0.005"},
                 {1.26f, "1.26"},
                 {998.0f, "998"},
                 {1e-5f, "1e-005"},
                 {1234567.0f, "1.23457e+006"},
                 {-0.2f, "-0.2"}};
    QLineEdit edit;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const float read = ShowEditRead(
            edit, c.value, [&](QLineEdit& w) { EXPECT_EQ(w.text(), c.shown); }, [](QLineEdit&) {});
        // The result is compared with the shown text, not with the value put in, because six
        // digits can lose some: 1234567 is shown as 1.23457e+006 and reads back as 1234570.
        EXPECT_FLOAT_EQ(read, std::stof(c.shown));
    }
    EXPECT_EQ(ShowEditRead(
                  edit, 1.0f, [](QLineEdit&) {}, [](QLineEdit& w) { w.setText("garbage"); }),
              0.0f);
}

TEST(ControlLoader, CacheSkipsUnchangedValuesAndShieldsTheVariable)
{
    QSpinBox box;
    box.setRange(0, 100);
    QSignalSpy changes(&box, QOverload<int>::of(&QSpinBox::valueChanged));
    int variable = 5;
    ControlLoader<QSpinBox, int> loader(&box, &variable);
    loader.ToGui();
    loader.ToGui();
    // The box starts at 0, so showing 5 emits one signal, and the repeated ToGui adds none.
    EXPECT_EQ(changes.count(), 1);

    box.setValue(9); // the user's edit
    loader.FromGui();
    EXPECT_EQ(variable, 5); // the cache wins until invalidated
    loader.Invalidate();
    loader.FromGui();
    EXPECT_EQ(variable, 9);

    // The widget clamps what it cannot show; the cache takes the variable as it stands.
    variable = 500;
    loader.ToGui();
    EXPECT_EQ(box.value(), 100);
    // The cache holds 500 although the box shows 100, so comparing the two does not reveal the
    // clamping.
    EXPECT_EQ(loader.cached, 500);
    EXPECT_EQ(loader.Widget(), &box);
}

TEST(ControlLoader, ChangeHandlersMayRewriteTheVariable)
{
    QComboBox combo;
    combo.addItems({"a", "b"});
    int variable = 1;
    // Connected after addItems, which itself makes index 0 current and would run the handler. The
    // later move to index 1 then calls it from inside ToGui.
    QObject::connect(&combo, QOverload<int>::of(&QComboBox::currentIndexChanged),
                     [&variable](int) { variable = 0; });
    ControlLoader<QComboBox, int> loader(&combo, &variable);
    loader.ToGui();
    // The cache is taken from the variable after the widget was written. A copy made beforehand
    // would hold 1 and no longer match the variable, which the handler set to 0.
    EXPECT_EQ(loader.cached, 0);
}

TEST(ControlLoader, NanNeverMatchesTheCache)
{
    QLineEdit edit;
    float variable = std::numeric_limits<float>::quiet_NaN();
    ControlLoader<QLineEdit, float> loader(&edit, &variable);
    loader.ToGui();
    // Taken from the widget, so the test does not depend on how NaN is spelled.
    const QString shown = edit.text();
    edit.setText("edited");
    loader.ToGui(); // written again: NaN never equals the cache
    EXPECT_EQ(edit.text(), shown);
}

TEST(GuiLoaderList, PassesRunOverEveryBindingInOrder)
{
    QSpinBox spin;
    spin.setRange(0, 100);
    QCheckBox check;
    QLineEdit edit;
    int number = 3;
    bool flag = true;
    float level = 0.25f;
    // The bindings point at the widgets and variables above, which are declared first and so
    // outlive the list.
    GuiLoaderList list;
    list.Add(ControlLoader<QSpinBox, int>(&spin, &number));
    list.Append(ControlLoader<QCheckBox, bool>(&check, &flag));
    list.Add(ControlLoader<QLineEdit, float>(&edit, &level));
    list.Add(ControlLoader<QLineEdit, float>(&edit, &level)); // bound twice

    // Clears the caches, so the pass that follows writes each widget whatever was cached before.
    list.Invalidate();
    list.ToGui();
    EXPECT_EQ(spin.value(), 3);
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(edit.text(), "0.25");

    spin.setValue(40);
    check.setChecked(false);
    edit.setText("7.5");
    // A null widget matches none of the bindings, so the spin box and check box stay cached, as
    // the checks below confirm.
    list.InvalidateWidget(nullptr);
    list.InvalidateWidget(&edit);
    list.FromGui();
    EXPECT_EQ(number, 3); // still cached
    EXPECT_TRUE(flag);
    EXPECT_EQ(level, 7.5f); // both bindings of the edit were invalidated

    // Frees the two bindings still cached, so the edits made before the first FromGui, 40 and
    // unchecked, now reach their variables.
    list.Invalidate();
    list.FromGui();
    EXPECT_EQ(number, 40);
    EXPECT_FALSE(flag);
}

} // namespace

} // namespace test_controlloader
