/* Branches that join: if/else chains, a switch that falls through, early
   returns and a goto. */
unsigned char a, b, r;

unsigned char grade(unsigned char v) {
  unsigned char g;
  /* The bounds are tested from the highest down and are exclusive, so 200 gives 3 and 10 gives 1. */
  if (v > 200) {
    g = 4;
  } else if (v > 100) {
    g = 3;
  } else if (v > 10) {
    g = 2;
  } else {
    g = 1;
  }
  return g;
}

void order(void) {
  unsigned char t;
  if (a > b) {
    t = a;
    a = b;
    b = t;
  }
  r = b - a;
}

unsigned char classify(unsigned char v) {
  unsigned char c = 0;
  switch (v & 7) {
  case 0:
    return 9;
  case 1:
    c = 4;
    break;
  case 2:
  case 3:
    /* Falls into case 4, so 2 and 3 end with 6 while 4 itself ends with 1. */
    c = 5;
  case 4:
    c++;
    break;
  default:
    c = 1;
  }
  return c;
}

unsigned char early(unsigned char v) {
  if (v == 0)
    return 1;
  if (v == 1)
    goto out;
  r = v;
out:
  return 2;
}

void done(void) {}

void main(void) {
  a = 7;
  b = 3;
  r = grade(150);
  /* Replaces the grade held in r: 7 and 3 are swapped and r becomes 4. */
  order();
  r += classify(3);
  r += classify(8);
  r += early(5);
  done();
  for (;;)
    ;
}
