/*
 * Checks the conversion between DOS date and time fields and the archive's 32-bit time, by worked
 * values and by round trips. The calendar has a leap day every fourth year without exception.
 * Impossible dates and times are tried too, because the test for what the archive time can hold
 * must agree with the round trip.
 */
#include "archive/archive_time.h"

#include <gtest/gtest.h>

namespace {

// Years from 1980 start at bit 9, months at bit 5, days at bit 0; nothing is masked, so month 13
// goes in as given.
uint16_t Date(unsigned y, unsigned m, unsigned d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
uint16_t Time(unsigned h, unsigned mi, unsigned s) { return static_cast<uint16_t>((h << 11) | (mi << 5) | (s / 2)); }

TEST(ArchiveTime, WorkedValues) {
  // The first value is the Unix time plus 14400 seconds. The last is 4107542400 + 86400 + 14400:
  // one day more, because 2100-02-29 counts as a date here.
  struct Case {
    uint16_t date, time;
    uint32_t archive;
  } cases[] = {
      {Date(1980, 1, 1), Time(0, 0, 0), 315532800u + 14400u},
      {Date(2000, 2, 29), Time(12, 0, 0), 951825600u + 14400u},
      {Date(2000, 3, 1), Time(12, 0, 0), 951912000u + 14400u},
      {Date(2100, 3, 1), Time(0, 0, 0), 4107643200u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosToArchiveTime(c.date, c.time), c.archive);
    EXPECT_EQ(ArchiveTimeToDos(c.archive), MakeDosDateTime(c.date, c.time));
  }
}

TEST(ArchiveTime, OutOfRangeMonthsAreDefined) {
  // Month 0 counts no days before it; months 13 to 15 count 366.
  EXPECT_EQ(DosToArchiveTime(Date(1981, 0, 1), 0), DosToArchiveTime(Date(1981, 1, 1), 0));
  EXPECT_EQ(DosToArchiveTime(Date(1981, 13, 1), 0), DosToArchiveTime(Date(1981, 15, 1), 0));
}

TEST(ArchiveTime, EveryDosDateComesBack) {
  const unsigned monthDays[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Ends with 2105, the last whole year before the time wraps in February 2106.
  for (unsigned y = 1980; y <= 2105; ++y)
    for (unsigned m = 1; m <= 12; ++m) {
      unsigned last = (m == 2 && y % 4 != 0) ? 28 : monthDays[m];
      for (unsigned d = 1; d <= last; ++d) {
        uint16_t date = Date(y, m, d);
        for (uint16_t t : {Time(0, 0, 0), Time(23, 59, 58), Time(12, 34, 56), Time(7, 0, 2)})
          ASSERT_EQ(ArchiveTimeToDos(DosToArchiveTime(date, t)), MakeDosDateTime(date, t)) << y << "-" << m << "-" << d;
      }
    }
}

TEST(ArchiveTime, EverySecondsFieldComesBack) {
  for (unsigned s = 0; s <= 58; s += 2) {
    uint16_t t = Time(1, 2, s);
    EXPECT_EQ(DosTime(ArchiveTimeToDos(DosToArchiveTime(Date(1999, 12, 31), t))), t);
  }
}

// The values the archive time holds are exactly those that come back:
// every date field value, with valid and invalid times, on both sides of
// the last moment before the 32-bit time wraps.
TEST(ArchiveTime, HeldExactlyWhenTheyComeBack) {
  const uint16_t times[] = {Time(0, 0, 0), Time(23, 59, 58), Time(6, 28, 14), Time(6, 28, 16),
                            Time(24, 0, 0), Time(0, 60, 0), static_cast<uint16_t>(Time(0, 0, 0) | 30), 0xFFFF};
  unsigned held = 0;
  // The counter is wider than the field: a 16-bit one could never pass 0xFFFF and the loop would
  // not end.
  for (uint32_t date = 0; date <= 0xFFFF; ++date)
    for (uint16_t t : times) {
      const DosDateTime v = MakeDosDateTime(static_cast<uint16_t>(date), t);
      const bool back = ArchiveTimeToDos(DosToArchiveTime(static_cast<uint16_t>(date), t)) == v;
      ASSERT_EQ(ArchiveTimeHolds(v), back) << std::hex << v;
      held += back;
    }
  // 1980 to 2105 has 46022 dates; this floor shows that the two sides did not merely agree on
  // holding nothing.
  EXPECT_GT(held, 46000u * 2);
  // Before the 14400 are added this is 4294967294; two seconds later is 2 to the power 32, which
  // wraps to 0.
  EXPECT_TRUE(ArchiveTimeHolds(MakeDosDateTime(Date(2106, 2, 6), Time(6, 28, 14))));
  EXPECT_FALSE(ArchiveTimeHolds(MakeDosDateTime(Date(2106, 2, 6), Time(6, 28, 16))));
  EXPECT_TRUE(ArchiveTimeHolds(MakeDosDateTime(Date(2100, 2, 29), 0)));  // every fourth year, 2100 too
  EXPECT_FALSE(ArchiveTimeHolds(MakeDosDateTime(Date(2101, 2, 29), 0)));
}

}  // namespace
