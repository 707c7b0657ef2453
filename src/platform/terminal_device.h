// The controlling terminal, shared by the console writes and the keyboard.
#pragma once

// Opened once, on first use; -1 when the program has no terminal.
int TerminalDevice();
