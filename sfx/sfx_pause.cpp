// The self-extractor's line count and its shorter pause prompt.
#include "driver/console_messages.h"
#include "driver/driver_state.h"
#include "driver/fatal_error.h"
#include "driver/options.h"
#include "platform/console.h"
#include "sfx/sfx_texts.h"

void PressAnyKey() {
  WriteMessage(kSfxPausePrompt);
  WaitKey();  // without a terminal the run goes on at once
  WriteMessage(kSfxEraseLine);
}

void CountLine() {
  ++Driver.screenLines;
  if (Options.pauseScreens && Driver.screenLines >= 24) {
    PressAnyKey();
    Driver.screenLines = 1;
  }
}
