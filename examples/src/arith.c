/* Integer arithmetic that exercises MUL, DIV, carries, signed compares and switch tables. */
__xdata long products[6];
__xdata unsigned int quotients[6];
__xdata int signed_results[6];
__xdata unsigned char classes[12];

unsigned char classify(unsigned char v) {
  switch (v % 7) {
    case 0: return 'a';
    case 1: return 'b';
    case 2: return 'c';
    case 3: return 'd';
    case 4: return 'e';
    case 5: return 'f';
    default: return 'g';
  }
}

void done(void) {}

void main(void) {
  unsigned char i;
  long acc = 1;
  int s = -300;
  for (i = 0; i < 6; i++) {
    acc = acc * (long)(i + 7) - 3;
    products[i] = acc;
    quotients[i] = (unsigned int)(acc / (i + 3)) % 1000u;
    /* The sign of s picks the branch, so it alternates: -300 gives 100, then -199, then 64. */
    s = (s < 0) ? -s / 3 - i : s * -2 + i;
    signed_results[i] = s;
  }
  /* The cast wraps modulo 256 before the remainder is taken: i = 7 gives 264, which becomes 8, and
     8 % 7 selects 'b'. */
  for (i = 0; i < 12; i++) classes[i] = classify((unsigned char)(i * 37 + 5));
  done();
  for (;;) ;
}
