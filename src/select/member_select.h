// Whether the current archive member (Header) is one the command acts on.
#pragma once

// True when AddDot(path + name) of Header matches some include mask of
// Options and no exclude mask.
bool MemberSelected();
