/* Function profiling beyond a device with four hardware breakpoints: the
   entries of main, f and g take three, main's return into the startup code
   the fourth, and the calls main makes find none for their return. f and g
   count their own calls. */
unsigned char f_calls, g_calls;
unsigned int value;

unsigned int f(unsigned int v) {
  ++f_calls;
  return v + 3u;
}

unsigned int g(unsigned int v) {
  ++g_calls;
  return v ^ 0x5Au;
}

void main(void) {
  unsigned char i;
  for (i = 0; i < 5; ++i) value = f(value);
  for (i = 0; i < 7; ++i) value = g(value);
  for (;;) ;
}
