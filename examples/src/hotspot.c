/* PC sampling: main calls light and heavy in turn; heavy's loop takes
   nearly all the time. */
unsigned int acc;
unsigned char light_calls;

void light(void) {
  ++light_calls;
  acc += 1u;
}

void heavy(void) {
  unsigned char i;
  for (i = 0; i < 200; i++) acc += i;
}

void done(void) {}

void main(void) {
  unsigned char n;
  for (n = 0; n < 20; n++) {
    light();
    heavy();
  }
  done();
  for (;;) ;
}
