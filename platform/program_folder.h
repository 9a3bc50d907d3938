#pragma once
// The program folder: the folder that holds the program binary, its text table "StringTable.dat",
// the help pages and the player program.

#include <QString>

namespace orvane::platform {

// The absolute path of the folder holding the running program, without a trailing separator.
// Empty only when the system can't tell.
QString ProgramFolder();

}  // namespace orvane::platform
