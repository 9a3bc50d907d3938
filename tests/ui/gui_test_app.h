#pragma once
// One QApplication for a GUI test program, made before its first test and kept to the end, and the
// program's own font face.

#include "ui/string_table.h"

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
        // The face the program gives its windows when none is named on its command line.
        orvane::ui::g_strDialogFont = orvane::ui::DialogFontFromArguments({});
    }
};
