#!/usr/bin/env python3
"""Counts the colours of a PNG image; fails when it holds only one.

    python3 .ci/image_colours.py IMAGE.png

Prints the image's size and its number of colours. Exit code 0 when it has
more than one colour, 1 when it has one, 2 when it cannot be read. Reads
non-interlaced PNG files of any colour type and bit depth with the standard
library alone.
"""
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def rows(path):
    """The image's width, height and its unfiltered rows (bytes each)."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG file')
    pos, idat, header, palette = 8, [], None, None
    while pos + 8 <= len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'PLTE':
            palette = body
        elif kind == b'IDAT':
            idat.append(body)
        elif kind == b'IEND':
            break
    if header is None:
        raise ValueError('no IHDR chunk')
    width, height, depth, colour, _, _, interlace = header
    if interlace:
        raise ValueError('interlaced images are not read')
    if colour not in CHANNELS:
        raise ValueError(f'unknown colour type {colour}')
    raw = zlib.decompress(b''.join(idat))
    pixel_bytes = max(1, CHANNELS[colour] * depth // 8)
    stride = (width * CHANNELS[colour] * depth + 7) // 8
    previous = bytearray(stride)
    out = []
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if len(line) != stride:
            raise ValueError('image data ends early')
        for i in range(stride):
            left = line[i - pixel_bytes] if i >= pixel_bytes else 0
            up = previous[i]
            corner = previous[i - pixel_bytes] if i >= pixel_bytes else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
            elif kind != 0:
                raise ValueError(f'unknown row filter {kind}')
        out.append(bytes(line))
        previous = line
    return width, height, depth, colour, palette, out


def colours(width, depth, colour, palette, lines):
    """The distinct colours: pixels as byte strings, palette entries looked up."""
    seen = set()
    bits = CHANNELS[colour] * depth
    for line in lines:
        if bits >= 8:
            step = bits // 8
            seen.update(line[i:i + step] for i in range(0, width * step, step))
        else:
            per_byte = 8 // bits
            for x in range(width):
                byte = line[x // per_byte]
                shift = 8 - bits * (x % per_byte + 1)
                seen.add(bytes([(byte >> shift) & ((1 << bits) - 1)]))
    if colour == 3 and palette:
        seen = {palette[3 * c[0]:3 * c[0] + 3] for c in seen}
    return seen


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path = sys.argv[1]
    try:
        width, height, depth, colour, palette, lines = rows(path)
    except (OSError, ValueError, zlib.error) as error:
        print(f'{path}: cannot be read: {error}', file=sys.stderr)
        return 2
    count = len(colours(width, depth, colour, palette, lines))
    print(f'{path}: {width} x {height}, {count} colour{"s" if count != 1 else ""}')
    return 0 if count > 1 else 1


if __name__ == '__main__':
    sys.exit(main())
