#pragma once
// One QApplication for a GUI test program, made before its first test and kept to the end.

#include <QApplication>

#include <gtest/gtest.h>

class GuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "gui_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
};
