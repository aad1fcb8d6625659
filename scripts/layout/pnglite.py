"""Minimal PNG reading and 1-bit writing with the standard library only.

read_png(path) -> (width, height, rows): rows of 0/1 ints, 1 where the pixel is dark
    (luminance below half). Reads 8-bit grey, grey+alpha, RGB and RGBA, and 1-bit grey,
    non-interlaced, which covers what the text renderer and our own writer produce.
write_png(path, width, height, rows, dpi): rows of 0/1 (1 = ink) as a 1-bit grey PNG with
    the resolution in its pHYs chunk.
"""

import struct
import zlib


def _chunks(data):
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def _unfilter(raw, height, stride, bpp):
    rows = []
    prev = bytearray(stride)
    pos = 0
    for _ in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return rows


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    idat = b""
    for kind, body in _chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    if interlace:
        raise ValueError(f"{path}: interlaced PNG")
    raw = zlib.decompress(idat)
    if depth == 1 and colour == 0:
        stride = (width + 7) // 8
        lines = _unfilter(raw, height, stride, 1)
        return width, height, [[0 if (line[x >> 3] >> (7 - (x & 7))) & 1 else 1
                                for x in range(width)] for line in lines]
    if depth != 8 or colour not in (0, 2, 4, 6):
        raise ValueError(f"{path}: unsupported PNG depth {depth} colour {colour}")
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    lines = _unfilter(raw, height, width * channels, channels)
    rows = []
    for line in lines:
        if colour in (0, 4):
            grey = line[0::channels]
        else:
            grey = [(r * 299 + g * 587 + b * 114) // 1000
                    for r, g, b in zip(line[0::channels], line[1::channels], line[2::channels])]
        if colour in (4, 6):
            # Transparent pixels count as white paper.
            alpha = line[channels - 1::channels]
            grey = [255 - (a * (255 - v)) // 255 for v, a in zip(grey, alpha)]
        rows.append([1 if v < 128 else 0 for v in grey])
    return width, height, rows


def write_png(path, width, height, rows, dpi):
    stride = (width + 7) // 8
    raw = bytearray()
    for row in rows:
        raw.append(0)
        packed = bytearray(stride)
        for x, ink in enumerate(row):
            if not ink:
                packed[x >> 3] |= 0x80 >> (x & 7)
        # Padding bits past the width stay white.
        pad = stride * 8 - width
        if pad:
            packed[-1] |= (1 << pad) - 1
        raw += packed

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    ppm = int(round(dpi / 0.0254))
    data = (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)) +
            chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)
