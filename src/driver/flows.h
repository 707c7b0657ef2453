// The command flows that RunCommand dispatches to.
#pragma once

void ListArchive();     // l
void ExtractMembers();  // e, x, t
void AddMembers();      // a, f, u
void DeleteMembers();   // d
void ConvertToSfx();    // s
