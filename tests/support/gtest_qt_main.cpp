// GoogleTest entry point shared by every test executable: a QApplication on the
// offscreen platform exists for the whole run, so event hand-off and widget tests work.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYR_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VYR_LEAK_CHECKED 1
#endif
#ifdef VYR_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef VYR_LEAK_CHECKED
    // The platform plugin keeps its screens past the application's end. Left out of the
    // leak check here, they need no symbolizing at every test's exit, which would
    // otherwise cost each process about half a second to match them to a suppression.
    __lsan_disable();
#endif
    QApplication app(argc, argv);
#ifdef VYR_LEAK_CHECKED
    __lsan_enable();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
