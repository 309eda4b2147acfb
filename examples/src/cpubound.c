/* CPU-bound loop for the speed benchmark: a fixed amount of work, then done. */
__xdata unsigned char out[64];
unsigned long checksum;

void done(void) {}

void main(void) {
  unsigned int round;
  unsigned char i;
  for (round = 0; round < 2000; round++) {
    for (i = 0; i < 64; i++) {
      unsigned char v = (unsigned char)(out[i] + i * 7 + (unsigned char)round);
      out[i] = v ^ (v >> 3);
      checksum += v;
    }
  }
  done();
  for (;;) ;
}
