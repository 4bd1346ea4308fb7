// The About box: its version, its logo from the embedded resource, its fixed size, and
// that it is deleted once closed.
#include "app/forms/AboutDialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <gtest/gtest.h>

namespace test_aboutdialog {

namespace {

TEST(AboutDialog, ShowsVersionAndLogo)
{
    QMainWindow window;
    auto* box = new AboutDialog(&window);
    EXPECT_EQ(box->objectName(), QStringLiteral("AboutDialog"));
    auto* version = box->findChild<QLabel*>(QStringLiteral("VersionLabel"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("1.0.0.2"));
    auto* logo = box->findChild<QLabel*>(QStringLiteral("LogoLabel"));
    ASSERT_NE(logo, nullptr);
    EXPECT_FALSE(logo->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(logo->hasScaledContents());
    EXPECT_EQ(logo->geometry(), QRect(10, 10, 111, 111));
    // The first check needs the label to hold a picture; this one loads the resource by its path,
    // so a missing resource shows up apart from a label that was never given it.
    EXPECT_FALSE(QPixmap(QStringLiteral(":/Vyr Solutions Logo.png")).isNull());
    EXPECT_TRUE(box->isModal());
}

TEST(AboutDialog, OpensAtItsSizeAndCannotGrow)
{
    AboutDialog* box = new AboutDialog;
    box->setWindowTitle(QStringLiteral("About Tivane"));
    box->show();
    EXPECT_EQ(box->size(), QSize(280, 130));
    // A fixed size clamps resize calls from code as well as dragging by the user, so the size must
    // read the same afterwards.
    box->resize(600, 400);
    EXPECT_EQ(box->size(), QSize(280, 130));
    box->close();
    // No event loop runs in the test, so the deletion that close leaves pending is carried out
    // here. The box has no parent to delete it otherwise, and the pointer dangles from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(AboutDialog, IsDeletedWhenClosed)
{
    QMainWindow window;
    // QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<AboutDialog> first = new AboutDialog(&window);
    QPointer<AboutDialog> second = new AboutDialog(&window);
    first->setWindowFlags(Qt::Tool);
    first->show();
    second->show();
    EXPECT_TRUE(first->close());
    // A null receiver flushes pending deletions for all objects, so the second box surviving this
    // call shows that none was pending for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(second.isNull()); // each box lives until its own close
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
}

} // namespace

} // namespace test_aboutdialog
