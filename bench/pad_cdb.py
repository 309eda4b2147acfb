#!/usr/bin/env python3
"""Appends modules of generated debug records to an SDCC .cdb, so that a
small program carries the debug information of a large one.
Usage: pad_cdb.py IN.cdb OUT.cdb RECORDS"""
import sys


def main():
    src, dst, wanted = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(src) as f:
        lines = f.read().splitlines()
    out = list(lines)
    # Above the real program's code, so no real line moves.
    address = 0x4000
    module = 0
    while len(out) - len(lines) < wanted:
        name = "pad%d" % module
        out.append("M:%s" % name)
        out.append("S:F%s$counter$0_0$0({2}SI:U),E,0,0" % name)
        out.append("L:F%s$counter$0_0$0:%X" % (name, 0x30 + module % 0x40))
        for fn in range(20):
            func = "%s_f%d" % (name, fn)
            out.append("F:G$%s$0_0$0({2}DF,SI:S),C,0,0,0,0,0" % func)
            out.append("S:G$%s$0_0$0({2}DF,SI:S),C,0,0" % func)
            out.append("S:L%s.%s$x$1_0$1({2}SI:S),R,0,0,[r6,r7]" % (name, func))
            out.append("L:G$%s$0$0:%X" % (func, address))
            for line in range(12):
                out.append("L:C$%s.c$%d$1_0$1:%X" % (name, fn * 20 + line + 1, address))
                out.append("L:A$%s$%d:%X" % (name, fn * 40 + line + 1, address))
                address += 2
            out.append("L:XG$%s$0$0:%X" % (func, address - 1))
            address &= 0xFFFF
            if address < 0x4000:
                address = 0x4000
        module += 1
    with open(dst, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
