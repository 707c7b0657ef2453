#include "platform/console_messages.h"
#include "archive/driver_state.h"
#include "platform/fatal_error.h"
#include "select/options.h"
#include "platform/console.h"

void PressAnyKey() {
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
