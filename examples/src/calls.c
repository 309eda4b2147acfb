/* Calls between functions: nested, recursive and through a pointer. */
unsigned char depth;

unsigned int fib(unsigned char n) {
  if (n < 2) return n;
  return fib(n - 1) + fib(n - 2);
}

unsigned char twice(unsigned char v) { return (unsigned char)(v << 1); }
unsigned char inc(unsigned char v) { return (unsigned char)(v + 1); }

/* The test reads times before decrementing it, so 0 makes no call and returns v unchanged. */
unsigned char apply(unsigned char (*f)(unsigned char), unsigned char v, unsigned char times) {
  while (times--) { v = f(v); ++depth; }
  return v;
}

unsigned int result_fib;
unsigned char result_apply;

void done(void) {}

void main(void) {
  result_fib = fib(9);
  result_apply = apply(twice, 3, 4);
  /* Starts from 48, which is 3 doubled four times, and ends at 53. depth is then 9. */
  result_apply = apply(inc, result_apply, 5);
  done();
  for (;;) ;
}
