// vark's line count and pause.
#include "driver/program_state.h"
#include "driver/screen.h"

// A pause serves a screen: into a pipe or a file it would only be a prompt
// nobody sees and a wait that looks like a hang.
void PressAnyKey() {
  if (!MessagesOnTerminal()) return;
  WriteMessage("Press any key to continue...");
  WaitKey();  // without a terminal the run goes on at once
  WriteMessage("\r");
}

void CountLine() {
  ++Program.screenLines;
  if (Options.pauseScreens && Program.screenLines >= 24) {
    PressAnyKey();
    Program.screenLines = 1;
  }
}
