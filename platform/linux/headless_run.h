#pragma once
// --headless on Linux: the portable pipeline over NFQUEUE, ended by SIGINT,
// SIGTERM or SIGHUP through a proper stop (flush, rule removal).
#include "app/command_line.h"

namespace rivulo {

int runHeadless(const CommandLine& cl);

}  // namespace rivulo
