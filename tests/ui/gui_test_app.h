#pragma once
// One QApplication for a GUI test program, made before its first test and kept to the end, and the
// program's own font face.

#include "ui/string_table.h"

#include <QApplication>

#include <gtest/gtest.h>

// For the sanitizer build: fontconfig keeps what it allocates while Qt first resolves a font for
// measuring or drawing text, for as long as the process lives. Nothing of ours. (Each GUI test
// program includes this header from its one source file.)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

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
