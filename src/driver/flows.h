// The command flows that RunCommand dispatches to: each starts a run of the
// engine with the program's options, host record and reporter, and ends
// the program as a failed run asks.
#pragma once

void ListArchive();     // l
void ExtractArchive();  // e, x, t
void AddMembers();      // a, f, u
void DeleteMembers();   // d
void ConvertArchive();  // s
