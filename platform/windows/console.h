#pragma once
// rivulo.exe is a windowed program: started from a console, it has none of
// its own. The project tools and --headless write to the console they were
// started from, or to wherever their output was redirected.
namespace rivulo {

void useParentConsole();

}  // namespace rivulo
