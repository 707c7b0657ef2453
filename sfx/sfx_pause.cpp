// The self-extractor's line count and its shorter pause prompt.
#include "archive/driver_state.h"
#include "platform/console.h"
#include "platform/console_messages.h"
#include "platform/fatal_error.h"
#include "select/options.h"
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
