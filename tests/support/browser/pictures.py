"""Pictures: PNG read back to RGB, and measures of two pictures or one."""

import base64
import math
import operator
import zlib


def png_rgb(data):
    """(width, height, RGB bytes top row first) of an 8-bit, non-interlaced PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour, interlace = header[8], header[9], header[12]
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError(f"PNG kind not read here: depth {depth}, colour {colour}, interlace {interlace}")
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous = [], bytes(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        elif kind != 0:
            raise ValueError(f"PNG filter {kind}")
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    if channels == 3:
        return width, height, pixels
    if channels == 4:
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = pixels[0::4], pixels[1::4], pixels[2::4]
        return width, height, bytes(rgb)
    grey = pixels[0::channels]
    rgb = bytearray(width * height * 3)
    rgb[0::3] = rgb[1::3] = rgb[2::3] = grey
    return width, height, bytes(rgb)


def data_url_png(url):
    prefix = "data:image/png;base64,"
    if not url or not url.startswith(prefix):
        raise AssertionError(f"not a PNG data URL: {str(url)[:40]!r}")
    return base64.b64decode(url[len(prefix):])


def psnr(a, b):
    """Peak signal-to-noise ratio of two equal-sized byte strings, in dB (inf when equal)."""
    if len(a) != len(b):
        raise ValueError(f"sizes differ: {len(a)} and {len(b)}")
    squares = [d * d for d in range(256)]
    total = sum(squares[abs(x - y)] for x, y in zip(a, b))
    if total == 0:
        return math.inf
    return 10 * math.log10(255.0 * 255.0 * len(a) / total)


def shrink(rgb, width, height, factor):
    """The picture `factor` times smaller each way, each block of factor x factor pixels averaged."""
    if factor == 1:
        return rgb
    narrow, stride, area = width // factor, 3 * width, factor * factor
    out = bytearray(narrow * (height // factor) * 3)
    for y in range(height // factor):
        rows = [rgb[(y * factor + dy) * stride:(y * factor + dy + 1) * stride] for dy in range(factor)]
        for c in range(3):
            sums = [area // 2] * narrow
            for row in rows:
                for dx in range(factor):
                    sums = list(map(operator.add, sums, row[3 * dx + c:3 * narrow * factor:3 * factor]))
            out[3 * y * narrow + c:3 * (y + 1) * narrow:3] = bytes(total // area for total in sums)
    return bytes(out)


def spread(rgb):
    """Standard deviation of the bytes: about 0 for a blank picture."""
    sample = rgb[::7]
    mean = sum(sample) / len(sample)
    return math.sqrt(sum((v - mean) ** 2 for v in sample) / len(sample))
