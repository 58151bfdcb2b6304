/*
 * Runs every GoogleTest test inside a Qt application object: a widgets one or a GUI one when the
 * build defines so, else a core one.
 */
#include <gtest/gtest.h>

#if defined(VELKO_TEST_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(VELKO_TEST_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
#if defined(VELKO_TEST_WIDGETS) || defined(VELKO_TEST_GUI)
    // Keeps a platform the environment names, else offscreen, so GUI tests need no display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
