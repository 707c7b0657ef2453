// The self-extractor's line count and its shorter pause prompt.
#include "driver/program_state.h"
#include "driver/screen.h"
#include "sfx/sfx_texts.h"

void PressAnyKey() {
  WriteMessage(kSfxPausePrompt);
  WaitKey();  // without a terminal the run goes on at once
  WriteMessage(kSfxEraseLine);
}

void CountLine() {
  ++Program.screenLines;
  if (Options.pauseScreens && Program.screenLines >= 24) {
    PressAnyKey();
    Program.screenLines = 1;
  }
}
