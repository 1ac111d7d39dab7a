#!/usr/bin/env python3
"""Reads a mesh cache file on its own (struct and zlib only) and prints a
summary that the C++ tests compare with what they wrote: one line per
frame, one per voxel and one per channel. Exit code 1 on any format error."""
import struct
import sys
import zlib


def fail(message):
    print("error: " + message)
    sys.exit(1)


def main(path):
    data = open(path, "rb").read()
    if data[:4] == b"kelo":
        position = 4
    elif data[:7] == b"klmesh\0":
        (version,) = struct.unpack_from("<I", data, 7)
        if version > 4096:
            fail("version %d" % version)
        position = 11
    else:
        fail("id")
    (table,) = struct.unpack_from("<Q", data, position)
    if table == 0 or table > len(data):
        fail("table offset %d" % table)
    position = table
    frames = []
    while position + 4 <= len(data):
        (count,) = struct.unpack_from("<I", data, position)
        position += 4
        if count == 0:
            break
        if position + 36 * count > len(data):
            fail("short table")
        entries = []
        for _ in range(count):
            entries.append(struct.unpack_from("<Q6fI", data, position))
            position += 36
        frames.append(entries)
    print("frames %d" % len(frames))
    for f, entries in enumerate(frames):
        print("frame %d voxels %d" % (f, len(entries)))
        for v, (offset, *box, flags) in enumerate(entries):
            print("voxel %d flags %#x box %s" % (v, flags, " ".join("%g" % b for b in box)))
            read_block(data, offset)


def read_block(data, offset):
    (count,) = struct.unpack_from("<i", data, offset)
    position = offset + 4
    headers = [struct.unpack_from("<IIHHI", data, position + 16 * i) for i in range(count)]
    position += 16 * count
    payloads = []
    for size, number, cid, index, flags in headers:
        total = (size * number) & 0xFFFFFFFF
        if flags & 0x10:
            (length,) = struct.unpack_from("<i", data, position)
            position += 4
            payload = zlib.decompress(data[position:position + length])
            position += length
            if len(payload) != total:
                fail("channel %d inflates to %d, not %d" % (cid, len(payload), total))
        else:
            payload = data[position:position + total]
            position += total
            if len(payload) != total:
                fail("channel %d cut short" % cid)
        payloads.append(payload)
    sums = struct.unpack_from("<%dI" % count, data, position) if count else ()
    for (size, number, cid, index, flags), payload, stored in zip(headers, payloads, sums):
        expected = 0
        if payload:
            expected = size + number + cid + index + flags
            words = len(payload) // 4
            expected += sum(struct.unpack_from("<%di" % words, payload)) if words else 0
            expected += sum(payload[4 * words:])
            expected &= 0xFFFFFFFF
        if expected != stored:
            fail("checksum of channel %d: %d stored, %d summed" % (cid, stored, expected))
        print("channel %d index %d flags %#x elements %d x %d crc32 %08x" %
              (cid, index, flags & ~0x410, number, size, zlib.crc32(payload)))


if __name__ == "__main__":
    main(sys.argv[1])
