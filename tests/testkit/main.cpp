// gtest entry point with a Qt application object (offscreen unless told otherwise).
#include <QApplication>
#include <gtest/gtest.h>
#include <ctime>

int main(int argc, char** argv)
{
    // glibc's time-zone state is set up here, before any test starts a thread.
    tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
