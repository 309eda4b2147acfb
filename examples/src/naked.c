/* Functions whose entry holds more than their own opening line: naked
   functions have no epilogue, so the closing line of one shares its address
   with the next function's entry. */
unsigned char count;

void plain(void) {
  count++;
}

void naked_ret(void) __naked {
  __asm
    ret
  __endasm;
}

void naked_inc(void) __naked {
  __asm
    inc _count
    ret
  __endasm;
}

void naked_nop(void) __naked {
  __asm
    nop
    ret
  __endasm;
}

unsigned char after_naked(unsigned char v) {
  unsigned char w = v + 1;
  if (w > 3)
    w = 3;
  return w;
}

void handler(void) __interrupt(1) {
  count += 2;
}

void done(void) {}

void main(void) {
  plain();
  naked_ret();
  naked_inc();
  naked_nop();
  count += after_naked(count);
  done();
  for (;;)
    ;
}
