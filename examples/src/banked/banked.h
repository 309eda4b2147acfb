/* Declares two __banked functions and the plain helper bank1_sum calls. */
unsigned int bank1_sum(unsigned char n) __banked;
unsigned int bank2_mix(unsigned char n) __banked;
unsigned char common_twice(unsigned char v);
