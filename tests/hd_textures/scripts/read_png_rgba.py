# Reads a PNG of 8-bit RGBA with unfiltered rows (what the texture dumps
# are) using only zlib and struct, and compares its pixels with a raw file.
# Usage: read_png_rgba.py dump.png expected.rgba width height
import struct
import sys
import zlib

png, raw, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(png, "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("no PNG signature")
at, idat, header = 8, b"", None
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
    if zlib.crc32(kind + body) != crc:
        sys.exit("bad CRC in " + kind.decode())
    if kind == b"IHDR":
        header = struct.unpack(">IIBBBBB", body)
    elif kind == b"IDAT":
        idat += body
    at += 12 + length
if header != (width, height, 8, 6, 0, 0, 0):
    sys.exit("unexpected header %r" % (header,))
rows = zlib.decompress(idat)
stride = width * 4 + 1
pixels = b"".join(rows[y * stride + 1:(y + 1) * stride] for y in range(height) if rows[y * stride] == 0)
if len(rows) != stride * height or len(pixels) != width * height * 4:
    sys.exit("rows are not unfiltered RGBA")
if pixels != open(raw, "rb").read():
    sys.exit("pixels differ")
print("RGBA ok")
