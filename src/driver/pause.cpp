#include "driver/console_messages.h"
#include "driver/driver_state.h"
#include "driver/fatal_error.h"
#include "driver/options.h"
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
