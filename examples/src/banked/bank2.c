/*
 * Scales bank1_sum and adds n; 7 gives 56 * 3 + 7 = 175.
 */
#include "banked.h"
unsigned int bank2_mix(unsigned char n) __banked {
  return bank1_sum(n) * 3 + n;
}
