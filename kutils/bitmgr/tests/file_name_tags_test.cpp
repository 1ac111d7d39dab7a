/*
 * Checks how texture file names with placeholders are classified, filled in and matched against
 * real files. expandFileNameTags tells which kinds of tag a name holds and can collect the
 * attribute tags, and the replace functions then put in tile numbers or attribute texts.
 * TileFileNamePattern goes the other way and recovers the tile's u and v from a file name. Upper
 * and lower case tile tags number differently, which many of the rows pin down.
 */
#include <gtest/gtest.h>

#include <string>

#include "kutils/bitmaps/bmp_float_buf.h"
#include "kutils/bitmgr/file_name_tags.h"
#include "kutils/containers/farm_hash.h"

namespace {

using namespace KUtils;

TEST(FileNameTags, Classification) {
  struct Case {
    const char* name;
    int32_t flags;
  };
  // The result is a set of bits, so a name with several kinds of tag reports them all, as the row
  // with three tags shows. Tile tags count only in all upper or all lower case.
  const Case cases[] = {
      {"plain.exr", 0},
      {"tex.<UDIM>.exr", kTileUdim},
      {"tex.<udim>.exr", kTileUdim},
      {"tex.<Udim>.exr", 0},  // mixed case: neither a tile nor an attribute tag
      {"tex<UVTILE>.png", kTileUvTile},
      {"tex<uvtile>.png", kTileUvTile},
      {"tex_$U_$V.png", kTileUVTokens},
      {"tex_$2u.png", kTileUVTokens},
      {"price$5.png", 0},
      {"tex.<frameNum>.exr", kTagFrameNumber},
      {"tex.<FRAMENUM>.exr", kTagFrameNumber},
      {"tex.<frame>.exr", kTagFrameNumber},
      {"tex.<frame04>.exr", kTagFrameNumber},
      {"tex.<Frame04>.exr", kTagAttributes},
      {"tex.<frame4x>.exr", kTagAttributes},
      {"<>tex.exr", 0},
      {"tex.<colour>.<UDIM>.<frameNum>.exr", kTileUdim | kTagAttributes | kTagFrameNumber},
      {"tex.<unclosed", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.flags, expandFileNameTags(c.name, nullptr, nullptr)) << c.name;
  EXPECT_EQ(0, expandFileNameTags(nullptr, nullptr, nullptr));
}

TEST(FileNameTags, AttributeTagsAreCollectedWithTheirIds) {
  AttributeTagTable tags;
  // The mask keeps the attribute bit only. UDIM_x is collected as an attribute because a tile tag
  // must match as a whole, not just by its beginning.
  EXPECT_EQ(kTagAttributes, expandFileNameTags("a<colour>b<UDIM_x><size>", &tags, nullptr) & kTagAttributes);
  ASSERT_EQ(3u, tags.size());
  EXPECT_STREQ("colour", tags[0].text.ptr());
  EXPECT_STREQ("UDIM_x", tags[1].text.ptr());
  // Without a context the id is the low 32 bits of the hash of the text between the brackets, six
  // characters here.
  EXPECT_EQ(static_cast<uint32_t>(farmHash64("colour", 6)), tags[0].id);

  struct Context final : AttributeNameContext {
    // A context supplies the id in place of the hash and may rewrite the stored text: abc gets its
    // length, 3, as id and is kept as renamed.
    uint32_t getAttributeId(const char* name, CharString& text) const override {
      text.assign("renamed");
      return static_cast<uint32_t>(std::string(name).size());
    }
  } context;
  AttributeTagTable given;
  expandFileNameTags("x<abc>", &given, &context);
  ASSERT_EQ(1u, given.size());
  EXPECT_EQ(3u, given[0].id);
  EXPECT_STREQ("renamed", given[0].text.ptr());
}

TEST(FileNameTags, TileTagReplacement) {
  struct Case {
    std::string (*replace)(const char*, int32_t, int32_t);
    const char* name;
    int32_t u, v;
    const char* expected;
  };
  // Upper case UDIM gives 1001 + u + 10 * v, so u 3, v 2 becomes 1024; lower case gives u + 10 * v
  // in four digits, 0023. Likewise UVTILE and $U count from 1, uvtile and $u from 0. A digit after
  // the dollar sign is the padded width.
  const Case cases[] = {
      {replaceUdimTag, "t.<UDIM>.exr", 3, 2, "t.1024.exr"},
      {replaceUdimTag, "t.<udim>.exr", 3, 2, "t.0023.exr"},
      {replaceUdimTag, "t.<UDIM>.exr", 0, 0, "t.1001.exr"},
      {replaceUdimTag, "t.<UDIM>.exr", 9, 0, "t.1010.exr"},
      {replaceUdimTag, "t.<UDIM>.exr", 0, 1, "t.1011.exr"},
      {replaceUdimTag, "<udim>/<UDIM>", 2, 1, "0012/0012"},  // both forms zero-based
      {replaceUvTileTag, "t<UVTILE>.png", 0, 0, "t_u1_v1.png"},
      {replaceUvTileTag, "t<uvtile>.png", 0, 0, "t_u0_v0.png"},
      {replaceUVTokens, "t$2U_$2V", 0, 4, "t01_05"},
      {replaceUVTokens, "t$u$v", 0, 4, "t04"},
      {replaceUVTokens, "cost$5 $x $", 1, 1, "cost$5 $x $"},
      {replaceUVTokens, "$3u", 7, 0, "007"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.replace(c.name, c.u, c.v)) << c.name;
}

TEST(FileNameTags, AttributeTagReplacement) {
  AttributeTagTable tags;
  expandFileNameTags("wood_<colour>_<missing>.png", &tags, nullptr);
  struct Context final : DefaultEvalContext {
    Context() : DefaultEvalContext(0, 0) {}
    const char* getAttributeText(const uint32_t* id, const void*) const override {
      return *id == static_cast<uint32_t>(farmHash64("colour", 6)) ? "red" : nullptr;
    }
  } context;
  // The tag is found although its case differs from the table's entry. The second tag has no text
  // in the context and is replaced by nothing.
  std::string name = "wood_<COLOUR>_<missing>.png";
  replaceAttributeTags(name, tags, &context);
  EXPECT_EQ("wood_red_.png", name);
  std::string untouched = "wood_<colour>.png";
  // Without a context there is nothing to look up, so the name keeps its tags.
  replaceAttributeTags(untouched, tags, nullptr);
  EXPECT_EQ("wood_<colour>.png", untouched);
}

TEST(FileNameTags, FrameTagMovesBeforeTheExtension) {
  // Only a tag that follows the extension moves. The two names below have no extension in front of
  // the tag and stay as they are.
  EXPECT_EQ("tex.<frameNum>.exr", moveFrameTagBeforeExtension("tex.exr.<frameNum>"));
  EXPECT_EQ("tex<frameNum>", moveFrameTagBeforeExtension("tex<frameNum>"));
  EXPECT_EQ("tex.<frameNum>", moveFrameTagBeforeExtension("tex.<frameNum>"));
}

TEST(TileFileNamePattern, MatchesTheMembersOfATileSet) {
  struct Case {
    const char* pattern;
    const char* file;
    bool matches;
    int32_t u, v;
  };
  // 1012 is 11 past 1001, and 11 splits into v 1 and u 1. Numbers below 1001 match no tile. In
  // tex_10122k.exr the digits run on to 10122, and the last one is given back so that the suffix
  // 2k still fits. A token with a width, such as $2U, takes exactly that many digits.
  const Case cases[] = {
      {"tex.<UDIM>.exr", "tex.1012.exr", true, 1, 1},
      {"tex.<UDIM>.exr", "tex.1001.exr", true, 0, 0},
      {"tex.<UDIM>.exr", "tex.1010.exr", true, 9, 0},
      {"tex.<UDIM>.exr", "tex.1011.exr", true, 0, 1},
      {"tex.<UDIM>.exr", "tex.999.exr", false, 0, 0},
      {"tex.<UDIM>.exr", "tex.1000.exr", false, 0, 0},
      {"tex.<UDIM>.exr", "tex.1012.png", false, 0, 0},
      {"tex.<UDIM>.exr", "tex.99999999999999991012.exr", false, 0, 0},
      {"tex.<udim>.exr", "tex.0023.exr", true, 3, 2},
      {"tex_<UDIM>2k.exr", "tex_10122k.exr", true, 1, 1},  // the suffix's digits taken back
      {"t<UVTILE>.png", "t_u1_v1.png", true, 0, 0},
      {"t<UVTILE>.png", "t_u3_v12.png", true, 2, 11},
      {"t<UVTILE>.png", "t_u0_v1.png", false, 0, 0},
      {"t<uvtile>.png", "t_u0_v0.png", true, 0, 0},
      {"t<uvtile>4.png", "t_u2_v74.png", true, 2, 7},
      {"t<uvtile>.png", "t_u_v0.png", false, 0, 0},
      {"tex$2U_$2V.png", "tex01_05.png", true, 0, 4},
      {"tex$2U_$2V.png", "tex1_05.png", false, 0, 0},
      {"tex$u$v.png", "tex04.png", false, 0, 0},  // the first token takes every digit
      {"tex$u_$v.png", "tex12_3.png", true, 12, 3},
      {"tex$u_$v.png", "tex12_3.png.bak", false, 0, 0},
  };
  for (const Case& c : cases) {
    TileFileNamePattern pattern;
    ASSERT_TRUE(pattern.parse(c.pattern)) << c.pattern;
    // The start values lie outside any tile, so a match that forgot to write u or v would show up.
    int32_t u = -5, v = -5;
    EXPECT_EQ(c.matches, pattern.match(c.file, u, v)) << c.pattern << " " << c.file;
    if (c.matches) {
      EXPECT_EQ(c.u, u) << c.file;
      EXPECT_EQ(c.v, v) << c.file;
    }
  }
  TileFileNamePattern pattern;
  EXPECT_FALSE(pattern.parse(""));
  EXPECT_FALSE(pattern.parse("plain.exr"));
  EXPECT_FALSE(pattern.parse("tex$u$x.png"));  // a `$` that starts no token
  // A width of zero digits could never hold a number, so the pattern is refused.
  EXPECT_FALSE(pattern.parse("tex$0u.png"));
}

}  // namespace
