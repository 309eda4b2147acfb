/* A loop that passes one statement 1000 times, then done: the session
   benchmark breaks on that statement at every pass and steps through it. */
volatile unsigned int passes;

void done(void) {}

void main(void) {
  unsigned int i;
  for (i = 0; i < 1000; i++) {
    passes++; /* the breakpoint */
  }
  done();
  for (;;) ;
}
