/* Loops of the shapes whose ends share an address with the line after
   them: the code at a for loop's step is the for line's. */
unsigned char buf[8] = {0, 1, 2, 0, 5, 1, 0, 9};
unsigned char zeros, ones, big, x;

void count_kinds(unsigned char n) {
  unsigned char i;
  for (i = 0; i < n; i++) {
    switch (buf[i]) {
    case 0:
      zeros++;
      break;
    case 1:
      ones++;
      break;
    default:
      break;
    }
  }
}

void clear_big(unsigned char n) {
  unsigned char i, t;
  for (i = 0; i < n; i++) {
    /* t is a copy, so setting it to 0 leaves buf as it was. */
    t = buf[i];
    if (t > 3) {
      big++;
      t = 0;
    }
  }
}

void mark_big(unsigned char n) {
  unsigned char i;
  for (i = 0; i < n; i++) {
    x = buf[i];
    if (x > 3) {
      big++;
      x = 0;
    }
  }
}

/* Returns 8, the length of buf, when no element is zero. */
unsigned char first_zero(void) {
  unsigned char i = 0;
  while (i < 8) {
    if (buf[i] == 0)
      break;
    i++;
  }
  return i;
}

void fill(unsigned char v) {
  unsigned char i = 8;
  do {
    i--;
    buf[i] = v;
  } while (i);
}

/* j starts after i, so each pair counts once: three zeros and two ones in the initial buf give 3 +
   1 = 4. */
unsigned char pairs(void) {
  unsigned char i, j, n = 0;
  for (i = 0; i < 8; i++) {
    for (j = i + 1; j < 8; j++) {
      if (buf[i] != buf[j])
        continue;
      n++;
    }
  }
  return n;
}

unsigned char skip_odd(void) {
  unsigned char i, n = 0;
  for (i = 0; i < 8;) {
    if (buf[i] & 1) {
      /* Also passes over the element after the odd one. From index 7, i becomes 9, which still
         ends the loop. */
      i += 2;
      continue;
    }
    n += buf[i];
    i++;
  }
  return n;
}

unsigned char find(unsigned char v) {
  unsigned char i;
  for (i = 0;; i++) {
    /* The bound is tested first, so buf[8] is not read; a result of 8 means not found. */
    if (i == 8 || buf[i] == v)
      break;
  }
  return i;
}

void done(void) {}

void main(void) {
  count_kinds(8);
  clear_big(8);
  mark_big(8);
  x = first_zero();
  x += pairs();
  x += skip_odd();
  x += find(9);
  /* Comes last because the calls above need the initial contents of buf. */
  fill(3);
  done();
  for (;;)
    ;
}
