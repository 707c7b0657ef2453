#include "archive/driver_state.h"
#include "platform/console.h"
#include "platform/console_messages.h"
#include "platform/fatal_error.h"
#include "select/options.h"

// A pause serves a screen: into a pipe or a file it would only be a prompt
// nobody sees and a wait that looks like a hang.
void PressAnyKey() {
  if (!MessagesOnTerminal()) return;
  WriteMessage("Press any key to continue...");
  WaitKey();  // without a terminal the run goes on at once
  WriteMessage("\r");
}

void CountLine() {
  ++Driver.screenLines;
  if (Options.pauseScreens && Driver.screenLines >= 24) {
    PressAnyKey();
    Driver.screenLines = 1;
  }
}
