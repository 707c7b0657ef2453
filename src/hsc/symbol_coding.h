// HSC symbol coding: turns a context's counts into coder intervals, with
// escapes to shorter contexts, exclusion of symbols a longer context already
// offered, the uniform order -1 model (which carries the end symbol), and
// the count updates after each byte. Every encoding form has a decoding twin
// that makes the same model changes in the same order.
#pragma once
#include <cstdint>

#include "hsc/context_store.h"

// The first context visited for a byte, nothing excluded yet. Encoding
// (symbol 0..255, or kEscape to force an escape) returns true when the
// symbol was found; decoding returns the byte or kEscape.
bool CodeInFirstContext(HscModel& s, uint16_t node, unsigned symbol);
unsigned CodeInFirstContext(HscModel& s, uint16_t node);
// The same with a byte found there counted at once (first_context.h):
// nothing is left pending for it, and UpdateVisitedContexts does the rest.
bool CodeInFirstContextCounting(HscModel& s, uint16_t node, unsigned symbol);
unsigned CodeInFirstContextCounting(HscModel& s, uint16_t node);

// Every further context after an escape; excluded symbols take no part.
bool CodeInLaterContext(HscModel& s, uint16_t node, unsigned symbol);
unsigned CodeInLaterContext(HscModel& s, uint16_t node);
// The same, the participants summed and searched by the wide vectors
// (hsc/participants.h): for the loops' second form.
bool CodeInLaterContextWide(HscModel& s, uint16_t node, unsigned symbol);
unsigned CodeInLaterContextWide(HscModel& s, uint16_t node);

// The uniform model over the bytes not excluded plus the end symbol; never
// escapes. Decoding returns a byte or kEndSymbol.
void CodeOrderMinusOne(HscModel& s, unsigned symbol);
unsigned CodeOrderMinusOne(HscModel& s);

// Escape frequency of a node, given L participating symbols with a count
// below 3.
unsigned EscapeCount(const HscModel& s, uint16_t node, unsigned lowSymbols);

// After a byte has been coded: counts, confidence and rescaling of every
// context visited for it, last visited first.
void UpdateContexts(HscModel& s, uint8_t symbol);
// The part of it a byte counted at once leaves: the other contexts visited,
// or the rescale the count called for.
void UpdateVisitedContexts(HscModel& s, uint8_t symbol);
