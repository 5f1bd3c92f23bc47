// Test main for tests that need a QApplication (offscreen).
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarvikC167 Debugger"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
