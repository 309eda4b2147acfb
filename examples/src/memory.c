/* Globals in every data space, updated by a loop that ends by calling done. */
__data unsigned char d_counter = 5;
__data unsigned int d_sum;
__idata unsigned char i_table[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
__xdata unsigned int x_table[8] = {100, 200, 300, 400, 500, 600, 700, 800};
__xdata unsigned char x_buffer[32];
__pdata unsigned char p_bytes[4];
__code const unsigned char c_squares[8] = {0, 1, 4, 9, 16, 25, 36, 49};

void done(void) {}

void main(void) {
  unsigned char k;
  for (k = 0; k < 24; k++) {
    /* The masks wrap k to each table's length: k = 18 reads i_table[2] and c_squares[2]. */
    d_sum += i_table[k & 15] * c_squares[k & 7];
    x_table[k & 7] ^= d_sum;
    x_buffer[k] = (unsigned char)(d_counter + k);
    /* Changes what later passes read: k = 6 updates slot 2, which k = 18 uses. */
    i_table[(k * 3) & 15] += k;
    p_bytes[k & 3] += c_squares[k & 7];
    /* Wraps modulo 256: 5, 16, 49, 148, then 445 becomes 189. */
    d_counter = (unsigned char)(d_counter * 3 + 1);
  }
  done();
  for (;;) ;
}
