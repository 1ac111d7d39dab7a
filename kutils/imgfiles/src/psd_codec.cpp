// Photoshop documents (version 1): header, colour mode data, image
// resources (alpha channel names, duotone colours), the layer records with
// the positions of their channel data (raw, PackBits, ZIP with or without
// prediction), and the merged composite image, raw or PackBits, reduced to
// 8 bits. Every size is checked against the bytes the file holds before
// anything is allocated.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_source.h"
#include "kutils/files/file_utils.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/blend_modes.h"
#include "psd_document.h"

namespace KUtils::imgfiles::psd {

namespace {


// Big-endian numbers that report a short read.
bool read16(ByteSource& in, uint16_t& v) {
  uint8_t raw[2];
  if (!in.read(raw, 2)) return false;
  v = be16(raw);
  return true;
}
bool read32(ByteSource& in, uint32_t& v) {
  uint8_t raw[4];
  if (!in.read(raw, 4)) return false;
  v = be32(raw);
  return true;
}
bool readSigned32(ByteSource& in, int32_t& v) {
  uint32_t u;
  if (!read32(in, u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}
// The rectangle is stored as top, left, bottom, right. The && chain both fixes that reading order
// and stops at the first short read.
bool readRect(ByteSource& in, Rect& r) {
  return readSigned32(in, r.top) && readSigned32(in, r.left) && readSigned32(in, r.bottom) && readSigned32(in, r.right);
}

// Widened to 64 bits so that adding a 32-bit length from the file to a position is done in 64-bit
// arithmetic.
int64_t tell(FILE* file) { return std::ftell(file); }

// Largest output bytes a byte of each layer compression can give: PackBits
// repeats one byte 128 times for two, zlib inflates at most 1032-fold.
int64_t maxExpansion(uint16_t compression) { return compression == 0 ? 1 : compression == 1 ? 64 : 1032; }

// Walks the tagged resource blocks, keeping the alpha channel names and the duotone colours and
// skipping the rest. `left` counts down the bytes of the section, so a block that claims more than
// remains is refused before its data is allocated.
int readImageResources(ByteSource& in, Document& doc) {
  uint32_t length;
  if (!read32(in, length)) return kReadFailed;
  int64_t left = length;
  // A negative remaining() turns this check off; the later reads and skips then have to report the
  // short file themselves.
  if (in.remaining() >= 0 && left > in.remaining()) return kReadFailed;
  while (left > 4) {
    uint8_t head[7];
    if (!in.read(head, 7) || std::memcmp(head, "8BIM", 4) != 0) return kReadFailed;
    const uint16_t id = be16(head + 4);
    const uint8_t nameLength = head[6];
    // The name and its length byte together take an even number of bytes. With a length of 4, five
    // bytes follow the length byte (six in all); with 3, three follow; an empty name still has one
    // pad byte.
    const int64_t nameBytes = nameLength + ((nameLength % 2 == 0) ? 1 : 0);
    uint32_t m;
    if (!in.skip(nameBytes) || !read32(in, m)) return kReadFailed;
    // Block data is padded to an even size, but `m` itself is the unpadded length. An empty name
    // and m = 5 give used = 7 + 1 + 4 + 6 = 18.
    const int64_t padded = int64_t{m} + (m & 1);
    const int64_t used = 7 + nameBytes + 4 + padded;
    if (used > left) return kReadFailed;
    if (id == 1045 || id == 1066) {
      std::vector<uint8_t> data(m);
      if (!in.read(data.data(), m)) return kReadFailed;
      if (id == 1045) {
        // Each name is a 32-bit unit count followed by 16-bit units. Zero units are dropped, so a
        // terminator does not become part of the name. A count that runs past the data ends the
        // name at the last whole unit.
        for (size_t at = 0; at + 4 <= data.size();) {
          const uint32_t units = be32(&data[at]);
          at += 4;
          std::u32string name;
          for (uint32_t i = 0; i < units && at + 2 <= data.size(); ++i, at += 2)
            if (const uint16_t u = be16(&data[at])) name.push_back(u);
          doc.alphaNames.push_back(name);
        }
      } else {
        // Alternate duotone colours: skip the colour records, then Lab entries.
        if (data.size() < 4 || be16(&data[0]) != 1) return kReadFailed;
        // The header takes 4 bytes and each colour record 10, so two records put the count of Lab
        // entries at offset 24.
        size_t at = 4 + size_t{be16(&data[2])} * 10;
        // The palette is planar: 256 reds, then 256 greens, then 256 blues. Entries the resource
        // does not supply stay black.
        doc.palette.assign(768, 0);
        if (at + 2 <= data.size()) {
          const size_t count = be16(&data[at]);
          at += 2;
          // The palette holds 256 entries; further ones are ignored.
          for (size_t i = 0; i < count && i < 256 && at + 3 <= data.size(); ++i, at += 3) {
            float r, g, b;
            labToRgb(static_cast<float>(data[at] * 100 / 256), data[at + 1] - 128.0f, data[at + 2] - 128.0f, r, g, b);
            doc.palette[i] = static_cast<uint8_t>(255 * r);
            doc.palette[256 + i] = static_cast<uint8_t>(255 * g);
            doc.palette[512 + i] = static_cast<uint8_t>(255 * b);
          }
        }
      }
      // The data itself has been read, so just the pad byte, if there is one, is left to pass
      // over.
      if (!in.skip(padded - m)) return kReadFailed;
    } else if (!in.skip(padded)) {
      return kReadFailed;
    }
    left -= used;
  }
  // A tail of four bytes or fewer cannot hold a block and is skipped, which leaves the source at
  // the start of the next section.
  return left > 0 && !in.skip(left) ? kReadFailed : kOk;
}

// The layer records and the positions of their channel data.
int readLayerInfo(ByteSource& in, FILE* file, int64_t sectionEnd, Document& doc) {
  // Starts at the section's own length field. readLayerAndMaskInfo relies on this both for the
  // ordinary layer section and for the Lr16 and Lr32 blocks, whose length it leaves unread.
  uint32_t length;
  if (sectionEnd - tell(file) < 4) return kOk;
  if (!read32(in, length)) return kReadFailed;
  // An empty section is not an error: the layers may come later in an Lr16 or Lr32 block.
  if (length == 0) return kOk;
  const int64_t start = tell(file);
  if (start + int64_t{length} > sectionEnd) return kBadFormat;
  const int64_t end = start + length;
  uint16_t rawCount;
  if (!read16(in, rawCount)) return kReadFailed;
  // The count is signed, and its sign is a flag about the merged image's alpha rather than part of
  // the number. 0xFFFD is -3 and means three layers.
  const int count = std::abs(static_cast<int16_t>(rawCount));
  // A layer record takes at least 34 bytes: refuse counts the section cannot hold.
  if (int64_t{count} * 34 > length) return kBadFormat;
  std::vector<Layer> layers(static_cast<size_t>(count));
  for (Layer& layer : layers) {
    uint16_t channels;
    if (!readRect(in, layer.rect) || !read16(in, channels)) return kReadFailed;
    // Each channel entry is 6 bytes, a 16-bit id and a 32-bit size, so the count is tested against
    // the section before the vector grows.
    if (int64_t{channels} * 6 > end - tell(file)) return kReadFailed;
    layer.channels.resize(channels);
    for (Channel& c : layer.channels) {
      uint16_t id;
      uint32_t size;
      if (!read16(in, id) || !read32(in, size)) return kReadFailed;
      c.id = static_cast<int16_t>(id);
      // The stored size includes the 2-byte compression code, which is read separately ahead of
      // the data. A stored size of 1000 therefore leaves 998 data bytes, and sizes below 2 become
      // 0 instead of wrapping round.
      c.dataSize = size >= 2 ? size - 2 : 0;
    }
    // These 12 bytes are the signature (0-3), the blend key (4-7), opacity, clipping, flags and a
    // filler byte.
    uint8_t blend[12];
    if (!in.read(blend, 12)) return kReadFailed;
    if (std::memcmp(blend, "8BIM", 4) != 0) return kBadFormat;
    std::memcpy(layer.blendKey, blend + 4, 4);
    layer.opacity = blend[8];
    layer.clipping = blend[9];
    // The flag bit means hidden, so it is inverted here.
    layer.visible = (blend[10] & 2) ? 0 : 1;
    uint32_t extra;
    if (!read32(in, extra)) return kReadFailed;
    const int64_t extraStart = tell(file), extraEnd = extraStart + extra;
    if (extraEnd > end) return kBadFormat;
    uint32_t maskLength;
    if (!read32(in, maskLength)) return kReadFailed;
    const int64_t maskEnd = tell(file) + maskLength;
    // Just these two mask sizes are parsed. With any other length, including 0, layer.mask stays
    // null, and code further on takes that to mean the layer has no mask.
    if (maskLength == 20 || maskLength == 36) {
      auto mask = std::make_unique<LayerMask>();
      uint8_t colour;
      if (!readRect(in, mask->rect) || !in.read(&colour, 1)) return kReadFailed;
      mask->defaultColor = colour;
      if (colour == 0 || colour == 255) {
        uint8_t flags;
        if (!in.read(&flags, 1)) return kReadFailed;
        mask->disabled = (flags & 2) ? 1 : 0;
        mask->invert = (flags & 4) ? 1 : 0;
      }
      layer.mask = std::move(mask);
    }
    uint32_t ranges;
    // Seeking to maskEnd passes whatever the mask branch left unread, so a 36-byte mask needs no
    // parsing of its second half. The blending ranges are then skipped by their own length.
    if (maskEnd > extraEnd || !in.seek(maskEnd) || !read32(in, ranges) || !in.skip(ranges)) return kReadFailed;
    uint8_t nameLength;
    // The 8-bit name is padded together with its length byte to a multiple of 4: a length of 5
    // skips 7 more bytes, 8 in all. It is not kept, so layer.name is filled from the luni block
    // alone.
    if (!in.read(&nameLength, 1) || !in.skip((nameLength + 4) / 4 * 4 - 1)) return kReadFailed;
    // Each extra block starts with 12 bytes of signature, key and length. An unknown signature
    // ends the loop without an error, because the seek to extraEnd below finds the next record
    // anyway.
    while (extraEnd - tell(file) > 12) {
      uint8_t key[8];
      uint32_t o;
      if (!in.read(key, 8) || std::memcmp(key, "8BIM", 4) != 0 || !read32(in, o)) break;
      const int64_t q = tell(file);
      if (q + o > extraEnd) return kBadFormat;
      if (std::memcmp(key + 4, "luni", 4) == 0) {
        uint32_t units;
        // The units and their 4-byte count must fit in the block. This also bounds the loop below,
        // which would otherwise trust a 32-bit count.
        if (!read32(in, units) || int64_t{units} * 2 + 4 > int64_t{o}) return kBadFormat;
        for (uint32_t i = 0; i < units; ++i) {
          uint16_t u;
          if (!read16(in, u)) return kReadFailed;
          layer.name.push_back(u);
        }
      } else if (std::memcmp(key + 4, "iOpa", 4) == 0) {
        uint8_t fill;
        if (!in.read(&fill, 1)) return kReadFailed;
        // Fill opacity is folded into the layer opacity already read from the record: 200 with a
        // fill of 128 becomes 200 * 128 / 255 = 100.
        layer.opacity = static_cast<uint8_t>(layer.opacity * fill / 255);
      } else if (std::memcmp(key + 4, "lsct", 4) == 0) {
        uint32_t type;
        if (!read32(in, type)) return kReadFailed;
        // Types 1 and 2 are an open and a closed group and are treated alike; type 3 is the hidden
        // divider that bounds a group.
        if (type == 1 || type == 2) layer.sectionType = 1;
        if (type == 3) layer.sectionType = 2;
        // The 12-byte form also carries the group's blend mode, which replaces the key from the
        // layer record.
        if (o == 12) {
          uint8_t sig[8];
          if (!in.read(sig, 8)) return kReadFailed;
          if (std::memcmp(sig, "8BIM", 4) != 0) return kBadFormat;
          std::memcpy(layer.blendKey, sig + 4, 4);
        }
      }
      // Positions come from the block's declared length, not from what the branches consumed, so
      // partly read and unrecognised blocks both end up here correctly.
      if (!in.seek(q + o)) return kReadFailed;
    }
    if (!in.seek(extraEnd)) return kReadFailed;
  }
  // Channel data follows the records, layer by layer, channel by channel.
  const int64_t bytesPerSample = doc.header.depth / 8;
  for (Layer& layer : layers) {
    for (Channel& c : layer.channels) {
      // Nothing is decoded in this pass. The compression and file position are stored for
      // readChannelData, and the data is skipped after checking that it lies inside the section.
      if (!read16(in, c.compression)) return kReadFailed;
      c.filePosition = tell(file);
      if (c.filePosition + int64_t{c.dataSize} > end || !in.skip(c.dataSize)) return kReadFailed;
      // Colour and transparency planes cover the layer's rectangle, while id -2 covers the mask's
      // own, which may differ. Other ids get a default rectangle, and loadLayerChannels ignores
      // them too.
      const Rect covered = c.id >= -1 ? layer.rect : c.id == -2 && layer.mask ? layer.mask->rect : Rect{};
      if (covered.empty()) continue;
      if (c.compression > 3) return kUnsupported;
      // The plane must be one the stored bytes can fill.
      if (covered.width() > (int64_t{1} << 31) / covered.height() ||
          !fitsExpansion(covered.width() * covered.height(), bytesPerSample, c.dataSize, maxExpansion(c.compression)) ||
          (c.compression == 1 && covered.height() * 2 > int64_t{c.dataSize}))
        return kBadFormat;
    }
  }
  // The layers reach the document only once all records and channels have passed, so a failure
  // above leaves doc.layers as it was.
  doc.layers = std::move(layers);
  // The section is rounded up to 4 bytes from its start: a length of 5 continues at start + 8.
  return in.seek(start + (int64_t{length} + 3) / 4 * 4) ? kOk : kReadFailed;
}

// Reads the ordinary layer section, then the tagged blocks after the global mask. Layers found in
// an Lr16 or Lr32 block replace those read before.
int readLayerAndMaskInfo(ByteSource& in, FILE* file, Document& doc) {
  uint32_t length;
  if (!read32(in, length)) return kReadFailed;
  const int64_t start = tell(file), end = start + length;
  if (in.remaining() >= 0 && int64_t{length} > in.remaining()) return kReadFailed;
  if (const int result = readLayerInfo(in, file, end, doc)) return result;
  uint32_t globalMask;
  // The global mask is optional; a section ending right after the layers is accepted.
  if (end - tell(file) >= 4 && (!read32(in, globalMask) || !in.skip(globalMask))) return kReadFailed;
  while (end - tell(file) > 12) {
    uint8_t key[8];
    uint32_t o;
    if (!in.read(key, 8) || std::memcmp(key, "8BIM", 4) != 0) break;
    if (std::memcmp(key + 4, "Lr16", 4) == 0 || std::memcmp(key + 4, "Lr32", 4) == 0) {
      // The length has not been read yet at this point, because readLayerInfo reads it. Moving the
      // read of `o` above this test would shift its parsing by four bytes.
      if (const int result = readLayerInfo(in, file, end, doc)) return result;
      continue;
    }
    if (!read32(in, o)) return kReadFailed;
    // Blocks with these keys are padded to a multiple of 4, the others to an even size: a length
    // of 5 skips 8 bytes or 6. A wrong choice would make the next signature test fail and end the
    // loop.
    static const char* const kPaddedTo4[] = {"LMsk", "Layr", "Mt16", "Mtrn", "Alph"};
    const bool by4 = std::any_of(std::begin(kPaddedTo4), std::end(kPaddedTo4),
                                 [&](const char* k) { return std::memcmp(key + 4, k, 4) == 0; });
    if (!in.skip(by4 ? (int64_t{o} + 3) / 4 * 4 : int64_t{o} + (o & 1))) return kReadFailed;
  }
  // Wherever the block loop stopped, the composite image starts at the end of this section.
  return in.seek(end) ? kOk : kReadFailed;
}

// One plane reduced to 8 bits a sample.
std::vector<uint8_t> reduceTo8Bit(const std::vector<uint8_t>& plane, int depth) {
  // 8-bit planes are returned as they are, and so are 1-bit planes, which stay packed at eight
  // samples a byte.
  if (depth != 16 && depth != 32) return plane;
  const size_t step = static_cast<size_t>(depth / 8);
  std::vector<uint8_t> out(plane.size() / step);
  for (size_t i = 0; i < out.size(); ++i) {
    if (depth == 16) {
      // Samples are big-endian, so the first byte is the high one: 0x1234 becomes 0x12.
      out[i] = plane[i * 2];
    } else {
      const uint32_t bits = be32(&plane[i * 4]);
      float f;
      std::memcpy(&f, &bits, 4);
      // Clamping comes before the cast because converting an out-of-range float to an integer is
      // undefined. A sample of 0.5 gives 127.
      out[i] = static_cast<uint8_t>(std::clamp(255.0f * f, 0.0f, 255.0f));
    }
  }
  return out;
}

int readCompositeImage(ByteSource& in, Document& doc) {
  const Header& h = doc.header;
  // One-bit rows are rounded up to whole bytes: a width of 10 takes 2. The header limits keep
  // these products small enough for the 64-bit sums below.
  const size_t rowBytes = h.depth == 1 ? (h.width + 7) / 8 : size_t{h.width} * h.depth / 8;
  const size_t planeBytes = rowBytes * h.height;
  uint16_t compression;
  if (!read16(in, compression)) return kReadFailed;
  if (compression == 2 || compression == 3) return kUnsupported;
  // A compression the reader does not know has no planes to read.
  if (compression > 3) return kUnsupported;
  const int64_t left = in.remaining();
  // Raw planes must all be in the file; a PackBits row of n bytes unpacks to
  // at most 128 n.
  const int64_t need = compression == 0 ? static_cast<int64_t>(planeBytes) * h.channels
                                         : static_cast<int64_t>(planeBytes) * h.channels / 128;
  if (left >= 0 && left < need) return kReadFailed;
  std::vector<uint16_t> counts;
  if (compression == 1) {
    // The PackBits row lengths of all channels come first, in one table, before any packed data.
    // Row y of channel c is at c * height + y, so with a height of 100, row 5 of channel 2 is
    // entry 205.
    std::vector<uint8_t> table(size_t{h.channels} * h.height * 2);
    if (!in.read(table.data(), table.size())) return kReadFailed;
    counts.resize(table.size() / 2);
    for (size_t i = 0; i < counts.size(); ++i) counts[i] = be16(&table[i * 2]);
  }
  std::vector<uint8_t> packed;
  for (uint16_t c = 0; c < h.channels; ++c) {
    // Planes start zeroed: nothing from the heap reaches the image.
    std::vector<uint8_t> plane(planeBytes, 0);
    if (compression == 0) {
      if (!in.read(plane.data(), planeBytes)) return kReadFailed;
    } else {
      for (uint32_t y = 0; y < h.height; ++y) {
        packed.resize(counts[size_t{c} * h.height + y]);
        if (!in.read(packed.data(), packed.size())) return kReadFailed;
        const std::vector<uint8_t> row = decodePackBits(packed.data(), packed.size());
        // A row that unpacks longer than the plane's row is cut there.
        if (!row.empty()) std::memcpy(&plane[size_t{y} * rowBytes], row.data(), std::min(row.size(), rowBytes));
      }
    }
    doc.composite.push_back(reduceTo8Bit(plane, h.depth));
  }
  return kOk;
}

// Reads the sections strictly in file order, since each one is located by the end of the one
// before. The header must come first because its mode and depth decide how the rest is read.
int readPSDSections(ByteSource& in, FILE* file, const std::u32string& layerName, Document& doc) {
  if (const int result = readPSDHeader(file, doc.header)) return result;
  const Header& h = doc.header;
  // An empty name or "Composite" asks for the merged image. Any other name causes the layer
  // records to be parsed; matching the name to a layer is not done here.
  const bool namedLayer = !layerName.empty() && layerName != U"Composite";
  if (h.mode == 7) return kUnsupported;
  // Duotone and 32-bit documents give their composite only; so do bitmap
  // documents, whose one-bit layers the format does not hold.
  if (namedLayer && (h.mode == 8 || h.depth == 32 || h.depth == 1)) return kUnsupported;
  uint32_t modeData;
  if (!read32(in, modeData)) return kReadFailed;
  if (h.mode == 2) {
    // An indexed palette is exactly 3 * 256 bytes, in the same planar order that convertToRGB
    // indexes.
    if (modeData != 768) return kBadFormat;
    doc.palette.resize(768);
    if (!in.read(doc.palette.data(), 768)) return kReadFailed;
  } else if (!in.skip(modeData)) {
    return kReadFailed;
  }
  if (const int result = readImageResources(in, doc)) return result;
  if (namedLayer) {
    if (const int result = readLayerAndMaskInfo(in, file, doc)) return result;
  } else {
    uint32_t length;
    if (!read32(in, length) || !in.skip(length)) return kReadFailed;
  }
  // The composite is read for a named layer too, so a document with an unsupported composite fails
  // in both cases.
  return readCompositeImage(in, doc);
}

// Undoes the horizontal delta of each row of 8- or 16-bit samples.
void undoPrediction(std::vector<uint8_t>& plane, size_t columns, int depth) {
  const size_t rowBytes = columns * static_cast<size_t>(depth / 8);
  // The rowBytes test keeps the loop from running forever on rows of no bytes, where `row` would
  // not advance.
  for (size_t row = 0; rowBytes && row + rowBytes <= plane.size(); row += rowBytes) {
    uint8_t* p = &plane[row];
    if (depth == 8) {
      // Goes left to right, as each sum needs its left neighbour already restored. Stored bytes
      // 10, 5, 255 become 10, 15, 14, with the last sum wrapping modulo 256.
      for (size_t i = 1; i < columns; ++i) p[i] = static_cast<uint8_t>(p[i] + p[i - 1]);
    } else if (depth == 16) {
      for (size_t i = 1; i < columns; ++i) {
        // Whole 16-bit values are added so that the carry reaches the high byte: 0x00FF followed
        // by a delta of 1 gives 0x0100.
        const auto v = static_cast<uint16_t>(be16(p + 2 * i) + be16(p + 2 * (i - 1)));
        p[2 * i] = static_cast<uint8_t>(v >> 8);
        p[2 * i + 1] = static_cast<uint8_t>(v);
      }
    }
  }
}

// Inflates `input` into the whole of `plane`; errors leave what was made.
void inflateInto(const std::vector<uint8_t>& input, std::vector<uint8_t>& plane) {
  // Zeroed allocator fields make zlib use its own defaults; inflateInit needs them set before the
  // call.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return;
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = plane.data();
  z.avail_out = static_cast<uInt>(plane.size());
  // Ends when the plane is full, the input is used up, or inflate returns anything but Z_OK, which
  // includes the normal end of the stream. Output beyond the plane is never written.
  while (z.avail_out > 0 && z.avail_in > 0)
    if (const int status = inflate(&z, Z_SYNC_FLUSH); status != Z_OK) break;
  inflateEnd(&z);
}

// A layer channel's plane at the document's depth; zeros where the data
// cannot be read.
std::vector<uint8_t> readChannelData(const Channel& c, const Rect& rect, FILE* file, int depth) {
  const size_t rowBytes = static_cast<size_t>(rect.width()) * static_cast<size_t>(depth / 8);
  const auto rows = static_cast<size_t>(rect.height());
  std::vector<uint8_t> plane(rowBytes * rows, 0);
  // The FILE is shared with the other readers, so its position is saved here and restored before
  // returning.
  const long here = std::ftell(file);
  ByteSource in(file);
  if (in.seek(c.filePosition)) {
    if (c.compression == 0) {
      (void)in.read(plane.data(), std::min<size_t>(plane.size(), c.dataSize));
    } else if (c.compression == 1) {
      // Unlike the composite, each layer channel carries its own table of row lengths, directly
      // before its packed rows.
      std::vector<uint8_t> table(rows * 2), packed;
      if (in.read(table.data(), table.size())) {
        for (size_t y = 0; y < rows; ++y) {
          packed.resize(be16(&table[y * 2]));
          // A short read stops here, since the following rows could not be located. The rows
          // already decoded are kept.
          if (!in.read(packed.data(), packed.size())) break;
          const std::vector<uint8_t> row = decodePackBits(packed.data(), packed.size());
          // A row of no bytes stays zero (an empty row has no data to copy from).
          if (const size_t n = std::min(row.size(), rowBytes); n > 0) std::memcpy(&plane[y * rowBytes], row.data(), n);
        }
      }
    } else {
      std::vector<uint8_t> input(c.dataSize);
      if (in.read(input.data(), input.size())) inflateInto(input, plane);
      // Compression 3 is ZIP with prediction. The deltas can be summed only after inflation, and
      // over rows of the rectangle's width.
      if (c.compression == 3) undoPrediction(plane, static_cast<size_t>(rect.width()), depth);
    }
  }
  std::fseek(file, here, SEEK_SET);
  return plane;
}

}  // namespace

// The result code is used directly as an index, so the table must keep the order of the result
// values. Codes outside 0 to 6 become the internal error.
ErrorCode psdResultToErrorCode(int result) {
  static const ImgErrorCode kImage[] = {kImgErrNone,   kImgErrOpen,        kImgErrRead,    kImgErrWrite,
                                        kImgErrFormat, kImgErrUnsupported, kImgErrInternal};
  return imageErrorToErrorCode(result >= 0 && result <= 6 ? kImage[result] : kImgErrInternal);
}

// Rectangles that do not meet give an inverted result: rows 0-10 and 20-30 yield top 20 and bottom
// 10. Callers must test for that before using the size.
Rect intersect(const Rect& a, const Rect& b) {
  return {std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom), std::min(a.right, b.right)};
}

// Lab (9) has three colour channels like RGB (3), and CMYK (4) has four. The grey, indexed and
// duotone modes use a single sample. loadLayerChannels sizes its sample array for the maximum of 4
// given here.
int colourChannels(uint16_t mode) {
  switch (mode) {
    case 3: case 9: return 3;
    case 4: return 4;
    default: return 1;
  }
}

// Lead bytes decide the length, as the format's readers do.
std::u32string fromUtf8(const char* text) {
  std::u32string out;
  if (!text) return out;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p) {
    const int extra = *p >= 240 ? 3 : *p >= 224 ? 2 : *p >= 192 ? 1 : 0;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t c = extra ? (*p & (0x3F >> extra)) : *p;
    ++p;
    // The test of *p ends a cut-off sequence at the terminator, so the loop cannot step past the
    // end of the string.
    for (int i = 0; i < extra && *p; ++i, ++p) c = (c << 6) | (*p & 0x3F);
    out.push_back(c);
  }
  return out;
}

// Consumes the 26 header bytes through its own ByteSource on the same FILE, so the caller's
// reading goes on at the colour mode data. The fields of `h` are filled even when the checks then
// fail, so they are valid only after kOk.
int readPSDHeader(FILE* file, Header& h) {
  ByteSource in(file);
  uint8_t raw[26];
  if (!in.read(raw, 26)) return kBadFormat;
  h.channels = be16(raw + 12);
  h.height = be32(raw + 14);
  h.width = be32(raw + 18);
  h.depth = be16(raw + 22);
  h.mode = be16(raw + 24);
  const bool ok = std::memcmp(raw, "8BPS", 4) == 0 && be16(raw + 4) == 1 && h.channels >= 1 && h.channels <= 56 &&
                  h.height >= 1 && h.height <= 30000 && h.width >= 1 && h.width <= 30000 &&
                  (h.depth == 1 || h.depth == 8 || h.depth == 16 || h.depth == 32) && (h.mode <= 4 || (h.mode >= 7 && h.mode <= 9)) &&
                  // One bit a sample is the bitmap mode's depth and only its: the
                  // other modes' planes hold a byte or more a sample.
                  (h.depth == 1) == (h.mode == 0);
  return ok ? kOk : kBadFormat;
}

int readPSDDocument(const char* fileName, const std::u32string& layerName, Document& doc) {
  // The document owns the open file. It has to stay open after this returns, because
  // loadLayerChannels reads the layer planes from it on demand.
  doc.file.reset(fopenUtf8(fileName, "rb"));
  if (!doc.file) return kNotOpened;
  ByteSource in(doc.file.get());
  return readPSDSections(in, doc.file.get(), layerName, doc);
}

// Converts one pixel. `v` must hold at least colourChannels(mode) samples, already reduced to 8
// bits, and for mode 2 the palette must have been loaded.
void convertToRGB(const Document& doc, const uint8_t* v, uint8_t rgb[3]) {
  switch (doc.header.mode) {
    case 2:
      rgb[0] = doc.palette[v[0]];
      rgb[1] = doc.palette[256 + size_t{v[0]}];
      rgb[2] = doc.palette[512 + size_t{v[0]}];
      return;
    case 3:
      std::memcpy(rgb, v, 3);
      return;
    case 4:
    case 9: {
      float r, g, b;
      if (doc.header.mode == 4)
        cmykToRgb(v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f, r, g, b);
      else
        labToRgb(v[0] * 0.3921569f, v[1] - 128.0f, v[2] - 128.0f, r, g, b);
      rgb[0] = static_cast<uint8_t>(255 * r), rgb[1] = static_cast<uint8_t>(255 * g), rgb[2] = static_cast<uint8_t>(255 * b);
      return;
    }
    case 8:
      // The palette exists for a duotone only if the alternate colours resource was present;
      // without it the sample is shown as grey.
      if (doc.palette.size() == 768) {
        rgb[0] = doc.palette[v[0]], rgb[1] = doc.palette[256 + size_t{v[0]}], rgb[2] = doc.palette[512 + size_t{v[0]}];
        return;
      }
      [[fallthrough]];
    default:  // grey
      rgb[0] = rgb[1] = rgb[2] = v[0];
  }
}

// Decodes one layer on demand from the positions readLayerInfo recorded, then merges its colour
// planes into RGB plus alpha. It needs doc.file still open.
void loadLayerChannels(Layer& layer, Document& doc) {
  const int depth = doc.header.depth;
  const int colours = colourChannels(doc.header.mode);
  // Channels are found by id: a layer without a transparency channel (a
  // background layer) is opaque, a missing colour channel reads 0.
  std::vector<std::vector<uint8_t>> colour(static_cast<size_t>(colours));
  std::vector<uint8_t> alpha;
  for (const Channel& c : layer.channels) {
    // Skips channels beyond the mode's colour count, ids below -2, and mask data for a layer whose
    // mask was not parsed. If an id occurs twice, the later channel wins.
    if (c.id >= colours || c.id < -2 || (c.id == -2 && !layer.mask)) continue;
    const Rect& rect = c.id == -2 ? layer.mask->rect : layer.rect;
    if (rect.empty()) continue;
    std::vector<uint8_t> plane = reduceTo8Bit(readChannelData(c, rect, doc.file.get(), depth), depth);
    if (c.id == -2)
      layer.mask->plane = std::move(plane);
    else if (c.id == -1)
      alpha = std::move(plane);
    else
      colour[static_cast<size_t>(c.id)] = std::move(plane);
  }
  Planes& out = layer.pixels;
  // A layer without pixel data (a group record, an empty layer) has none.
  if (alpha.empty() && std::all_of(colour.begin(), colour.end(), [](const auto& p) { return p.empty(); })) {
    // The mask plane was stored in the loop above, so a group without pixels still keeps its mask.
    out.reset(Rect{});
    return;
  }
  out.reset(layer.rect);
  // Each plane holds exactly one byte per pixel of the layer's rectangle after reduction, so one
  // index serves alpha, colours and output alike.
  const size_t n = layer.rect.area();
  if (alpha.empty())
    std::fill(out.rgba[3].begin(), out.rgba[3].end(), uint8_t{255});
  else
    out.rgba[3] = std::move(alpha);
  uint8_t samples[4] = {};
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < colour.size(); ++k) samples[k] = colour[k].empty() ? 0 : colour[k][i];
    uint8_t rgb[3];
    convertToRGB(doc, samples, rgb);
    out.rgba[0][i] = rgb[0], out.rgba[1][i] = rgb[1], out.rgba[2][i] = rgb[2];
  }
}

}  // namespace KUtils::imgfiles::psd
