#pragma once
// A test fixture that runs its suite inside an application object (offscreen under ctest), for
// tests that build widgets or pictures.

#include <QApplication>
#include <QColor>
#include <QPixmap>

#include <gtest/gtest.h>

class GuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "ui_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete app_;
        app_ = nullptr;
    }

    // A picture of one colour.
    static QPixmap Solid(int width, int height, QColor colour)
    {
        QPixmap pixmap(width, height);
        pixmap.fill(colour);
        return pixmap;
    }

private:
    static inline QApplication* app_ = nullptr;
};
