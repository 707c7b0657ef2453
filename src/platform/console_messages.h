// The pause prompt and single-key answers.
#pragma once

// "Press any key to continue...", one key, then a carriage return.
void PressAnyKey();
// One key from the terminal; kNoTerminal when nobody can answer. A break
// while waiting ends the program with error 27.
int WaitKey();
// One key for a question: echoed, then returned upper-cased ("a".."z" only).
// Without a terminal it returns 0 (no answer); a break while waiting ends
// the program with error 27.
char AnswerKey();
