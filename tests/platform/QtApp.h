// One QCoreApplication for a test program that has gtest's main.
#pragma once

#include <QCoreApplication>

inline QCoreApplication &qtApp()
{
    static int argc = 1;
    static char name[] = "platform-test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    return *app;
}
