// Saves a PNG of every page and sub-page of the main window's form and of each dialog,
// so their look can be reviewed without a display:
//   QT_QPA_PLATFORM=offscreen vyr_screenshots [output folder]
#include "app/forms/AboutDialog.h"
#include "app/forms/MainWindowForm.h"
#include "app/forms/VisaDiscoveryDialog.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

bool save(QWidget* widget, const QDir& folder, const QString& name)
{
    QCoreApplication::processEvents();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Shows each page of tabs in turn (and, for a page holding a sub-tab widget, each of its
// pages) and saves the whole window each time.
bool savePages(QMainWindow* window, QTabWidget* tabs, const QDir& folder, const QString& prefix)
{
    bool ok = true;
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        const QString name = prefix + QLatin1Char('-') + tabs->widget(i)->objectName();
        QTabWidget* sub = nullptr;
        for (QTabWidget* t :
             tabs->widget(i)->findChildren<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly))
            sub = t;
        if (sub)
            ok = savePages(window, sub, folder, name) && ok;
        else
            ok = save(window, folder, name) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }

    QMainWindow window;
    MainWindowForm form;
    form.setupUi(&window);
    window.show();
    // Every widget enabled, as in the connected state.
    for (QWidget* w : window.findChildren<QWidget*>())
        w->setEnabled(true);
    form.EventLog->append(QStringLiteral("Instrument disconnected."));

    bool ok = true;
    for (int i = 0; i < form.MainTab->count(); ++i) {
        form.MainTab->setCurrentIndex(i);
        QWidget* page = form.MainTab->widget(i);
        const QString name = QStringLiteral("MainWindow-") + page->objectName();
        if (page == form.ConfigureTab)
            ok = savePages(&window, form.ControlTab, folder, name) && ok;
        else
            ok = save(&window, folder, name) && ok;
    }

    auto* about = new AboutDialog(&window);
    about->setWindowTitle(QStringLiteral("About Tivane"));
    about->show();
    ok = save(about, folder, QStringLiteral("AboutDialog")) && ok;
    about->close();

    VisaDiscoveryDialog discovery(&window, Vyr::DiscoverySettings(5, "visa-server.example.org"));
    QTimer::singleShot(0, &discovery, [&] {
        ok = save(&discovery, folder, QStringLiteral("VisaDiscoveryDialog")) && ok;
        discovery.reject();
    });
    discovery.Run();
    return ok ? 0 : 1;
}
