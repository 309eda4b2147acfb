/* Function profiling on a device with four hardware breakpoints: main and
   one function that it calls, from a loop and from a second call site.
   step counts its own calls. */
unsigned char step_calls;
unsigned int value;

unsigned int step(unsigned int v) {
  ++step_calls;
  return v * 3u + 1u;
}

void main(void) {
  unsigned char i;
  for (i = 0; i < 9; ++i) value = step(value);
  value = step(value ^ 0x55u);
  for (;;) ;
}
