// Tivane: builds the application and its one window, runs the event loop, then destroys
// the window (which writes "Settings.ini") before the application.
#include "app/MainWindow.h"

#include <QApplication>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    int code = 0;
    try {
        MainWindow window;
        window.show();
        code = application.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Tivane: %s\n", e.what());
        return 1;
    }
    return code;
}
