#pragma once
// --headless on Windows: the portable pipeline over WinDivert, ended by
// Ctrl+C, Ctrl+Break, closing the console or the time given, always through
// a proper stop that sends every held packet.
#include "app/command_line.h"

namespace rivulo {

int runHeadless(const CommandLine& cl);

}  // namespace rivulo
