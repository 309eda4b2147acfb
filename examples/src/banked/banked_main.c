/*
 * Stores results of both banked functions, which call back into common_twice here.
 */
#include "banked.h"
__sfr __at(0xB1) PSBANK;
__xdata unsigned int results[4];
unsigned char common_twice(unsigned char v) { return (unsigned char)(v * 2); }
void done(void) {}
void main(void) {
  results[0] = bank1_sum(10);
  results[1] = bank2_mix(7);
  /* bank2_mix(3) is 39, masked to 7, so 56 is stored. */
  results[2] = bank1_sum(bank2_mix(3) & 0x0F);
  results[3] = PSBANK;
  done();
  for (;;) ;
}
