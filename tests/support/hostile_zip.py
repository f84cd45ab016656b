#!/usr/bin/env python3
"""Writes zip archives that attack a reader (see ZipTestKit.h for the kinds).

usage: hostile_zip.py PATH KIND [COUNT]
"""
import io, struct, sys, zipfile
path, kind = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 0
def build(entries, method=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w') as z:
        for name, data in entries:
            zi = zipfile.ZipInfo(name, (2020, 5, 17, 10, 20, 30))
            zi.compress_type = method
            zi.external_attr = 0o100644 << 16
            z.writestr(zi, data)
    return bytearray(buf.getvalue())
def end_of(b):
    e = b.rindex(b'PK\x05\x06')
    n, size, offset = struct.unpack_from('<HII', b, e + 10)
    return e, n, size, offset
def centrals(b):
    e, n, size, offset = end_of(b)
    out, pos = [], offset
    for _ in range(n):
        a, x, c = struct.unpack_from('<HHH', b, pos + 28)
        out.append(pos)
        pos += 46 + a + x + c
    return out
if kind == 'deep':
    b = build([('a/' * 32000 + 'f.txt', b'x'), ('good.txt', b'fine')])
elif kind == 'limits':
    long = ('n' * 199 + '/') * 5
    b = build([('d/' * 63 + 'f.txt', b'64'), ('d/' * 64 + 'g.txt', b'65'),
               (long + 'm' * 24, b'1024'), (long + 'm' * 25, b'1025'), ('good.txt', b'fine')])
elif kind == 'shared':
    # One deflated megabyte of zeros, its central record repeated.
    b = build([('f0000.bin', bytes(1 << 20))])
    e, n, size, offset = end_of(b)
    rec = bytes(b[offset:offset + size])
    recs = b''.join(rec[:46] + b'f%04d.bin' % i + rec[55:] for i in range(count))
    b = b[:offset] + recs + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count,
                                        len(recs), offset, 0)
elif kind == 'overlap':
    # The first entry's data runs on over the second entry's local header.
    b = build([('a.txt', b'A' * 100), ('b.txt', b'B' * 100)], zipfile.ZIP_STORED)
    grow = 100 + 30 + 5 + 50
    struct.pack_into('<II', b, 18, grow, grow)
    struct.pack_into('<II', b, centrals(b)[0] + 20, grow, grow)
elif kind == 'zip64':
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', zipfile.ZIP_STORED) as z:
        for i in range(65536):
            z.writestr('e%05d' % i, b'')
    b = bytearray(buf.getvalue())
elif kind == 'declared':
    # Entries that claim almost 4 GB each.
    b = build([('big%05d.bin' % i, b'x') for i in range(count)])
    for c in centrals(b):
        local = struct.unpack_from('<I', b, c + 42)[0]
        struct.pack_into('<I', b, c + 24, 0xfffffff0)
        struct.pack_into('<I', b, local + 22, 0xfffffff0)
open(path, 'wb').write(b)
