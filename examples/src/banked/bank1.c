/*
 * Adds common_twice of n down to 1; 10 gives 110.
 */
#include "banked.h"
unsigned int bank1_sum(unsigned char n) __banked {
  unsigned int s = 0;
  while (n) s += common_twice(n--);
  return s;
}
