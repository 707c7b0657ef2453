// The listing table of an open archive, shared with the self-extractor.
#pragma once

// Head, one line per selected member (with path lines under f), then the
// ruler and totals; fatal error 7 when fewer members were read than counted.
void ListMembers();
