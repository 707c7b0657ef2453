/*
 * Sets the model's starting state, before any event is coded.
 */
#include "asc/asc_model.h"

void AscModel::Reset() {
  for (auto& pair : kindCounts) pair[0] = pair[1] = 40;
  kindContext = 0;
  literals.Reset(1);
  slotTree.Init(0);
  // Slot 0 opens here because ActivateSlots begins at slot 1.
  slotTree.Increase(0, 24, 6000);
  slotThreshold = 1;
  nextSlot = 1;
  bytesSeen = 0;
  lengths.Reset(8);
}
