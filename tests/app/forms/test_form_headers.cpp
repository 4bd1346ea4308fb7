// The forms' generated headers reach every target that links the forms library: a test
// includes them itself, with no form file beside it, and gets each form as it stands.
#include "ui_AboutDialog.h"
#include "ui_MainWindow.h"
#include "ui_VisaDiscoveryDialog.h"

#include <QDialog>
#include <QMainWindow>
#include <gtest/gtest.h>

namespace test_form_headers {

namespace {

TEST(FormHeaders, EachIsIncludedDirectlyAndBuildsItsForm)
{
    QMainWindow window;
    Ui_MainWindow mainForm;
    mainForm.setupUi(&window);
    EXPECT_EQ(window.objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(mainForm.MainTab->count(), 3);
    QDialog about;
    Ui_AboutDialog aboutForm;
    aboutForm.setupUi(&about);
    EXPECT_EQ(about.objectName(), QStringLiteral("AboutDialog"));
    QDialog discovery;
    Ui_VisaDiscoveryDialog discoveryForm;
    discoveryForm.setupUi(&discovery);
    EXPECT_EQ(discovery.objectName(), QStringLiteral("VisaDiscoveryDialog"));
}

} // namespace

} // namespace test_form_headers
