/*
 * Translates between tile cells, attribute values and the file names of an image set, in both
 * directions. expandFileNameTags sorts a name into one tile kind plus flags, and the replace
 * functions put cell numbers or attribute texts where the tags stand. TileFileNamePattern goes the
 * other way: parse cuts a tagged name into the fixed text around its tags, and match reads u and v
 * back from a concrete file name. Lower-case tile tags count cells from zero and upper-case ones
 * from one (1001 for UDIM), so the writing and reading halves must change together.
 */
#include "kutils/bitmgr/file_name_tags.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kutils/bitmaps/bmp_float_buf.h"
#include "kutils/containers/farm_hash.h"

namespace KUtils {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isTokenLetter(char c) { return c == 'U' || c == 'V' || c == 'u' || c == 'v'; }

bool startsWithAnyCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // The casts matter: std::tolower is undefined for negative values, which a plain char holding
    // a non-ASCII byte can be.
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string format(const char* pattern, int32_t a, int32_t b = 0) {
  // The longest text made here is two 32-bit numbers with "_u" and "_v", 26 characters, so nothing
  // is cut. Patterns with one number ignore `b`.
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// Digits that open the fixed text after a tag run together with the tag's own number in a file
// name. The patterns keep them apart so that match can take them back off the run.
std::string leadingDigits(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && isDigit(text[n])) ++n;
  return std::string(text.substr(0, n));
}

// The run of digits at `at`, its length in `length`.
std::string_view digitRun(std::string_view text, size_t at) {
  // `at` must not lie past the end of the text, or substr throws. match keeps to this by moving
  // forward only over text it has already matched.
  size_t end = at;
  while (end < text.size() && isDigit(text[end])) ++end;
  return text.substr(at, end - at);
}

// A run of decimal digits as a number; false when it does not fit nine
// digits after its leading zeros (cell numbers are far smaller).
bool readNumber(std::string_view digits, int32_t& out) {
  // Leading zeros do not count towards the limit, so "000000001001" still reads as 1001. Nine
  // digits give at most 999999999, which int32_t holds.
  size_t i = 0;
  while (i < digits.size() && digits[i] == '0') ++i;
  if (digits.size() - i > 9) return false;
  int32_t n = 0;
  for (; i < digits.size(); ++i) n = n * 10 + (digits[i] - '0');
  out = n;
  return true;
}

// Takes `trailing` back from the end of `run`; false when the run does not
// end with it or fewer than `atLeast` digits remain.
bool takeBack(std::string_view& run, std::string_view trailing, size_t atLeast) {
  // The size test comes first so that the subtraction below cannot wrap. Run "10012" with trailing
  // "2" and four digits required becomes "1001"; run "1002" fails, as three digits would remain.
  if (run.size() < trailing.size() + atLeast) return false;
  if (run.substr(run.size() - trailing.size()) != trailing) return false;
  run.remove_suffix(trailing.size());
  return true;
}

// The lower-case spelling wins when a name has both. The two spellings must be equally long,
// because the suffix is cut with the length of `lower` in either case. "wall.<UDIM>.exr" gives
// prefix "wall.", suffix ".exr" and oneBased true.
bool parseTagPattern(const std::string& name, const char* lower, const char* upper,
                     TileFileNamePattern::UdimPattern& out) {
  size_t at = name.find(lower);
  out.oneBased = at == std::string::npos;
  if (out.oneBased) at = name.find(upper);
  if (at == std::string::npos) return false;
  out.tagPosition = static_cast<int32_t>(at);
  out.prefix = name.substr(0, at);
  out.suffix = name.substr(at + std::strlen(lower));
  out.suffixDigits = leadingDigits(out.suffix);
  out.valid = true;
  return true;
}

}  // namespace

std::string replaceAnyCase(const std::string& text, const char* tag, const std::string& value) {
  const size_t n = std::strlen(tag);
  // An empty tag would match at each position and advance by nothing, so the loop would never end.
  if (n == 0) return text;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (startsWithAnyCase(std::string_view(text).substr(i), tag)) {
      out += value;
      // Moving on in the source text leaves the inserted value unscanned, so a value that contains
      // the tag itself is not expanded again.
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Returns one tile kind combined with the flags, or 0 for a null name. With null `tags` the flags
// are still worked out but no tag is collected, which is how TileFileNamePattern::parse calls it.
int32_t expandFileNameTags(const char* name, AttributeTagTable* tags, const AttributeNameContext* context) {
  if (!name) return 0;
  const std::string_view text(name);
  int32_t kind = 0;
  // A name has a single kind: a UDIM tag outranks a UVTILE tag, and `$` tokens count when neither
  // is present.
  if (text.find("<UDIM>") != std::string_view::npos || text.find("<udim>") != std::string_view::npos) {
    kind = kTileUdim;
  } else if (text.find("<UVTILE>") != std::string_view::npos || text.find("<uvtile>") != std::string_view::npos) {
    kind = kTileUvTile;
  } else {
    for (size_t i = 0; i + 1 < text.size() && kind == 0; ++i) {
      if (text[i] != '$') continue;
      // One digit at most may stand between `$` and the letter: "$u" and "$3V" are tokens, "$10u"
      // is not.
      if (isTokenLetter(text[i + 1]) || (isDigit(text[i + 1]) && i + 2 < text.size() && isTokenLetter(text[i + 2]))) {
        kind = kTileUVTokens;
      }
    }
  }
  bool attributes = false, frame = false;
  for (size_t p = text.find('<'); p != std::string_view::npos; p = text.find('<', p + 1)) {
    const std::string_view rest = text.substr(p);
    // Tile tags are dealt with above; skipping them here keeps them out of the attribute tags.
    if (startsWithAnyCase(rest, "<UDIM>") || startsWithAnyCase(rest, "<UVTILE>")) continue;
    if (startsWithAnyCase(rest, "<frameNum>")) {
      frame = true;
      continue;
    }
    const size_t close = rest.find('>');
    // With no '>' in the rest of the name, no later '<' can be closed either.
    if (close == std::string_view::npos) break;
    if (close == 1) continue;
    const std::string_view inner = rest.substr(1, close - 1);
    // "<frame>" and "<frame12>" are frame tags, while "<frameRate>" falls through and becomes an
    // attribute tag.
    if (inner.substr(0, 5) == "frame" &&
        inner.substr(5).find_first_not_of("0123456789") == std::string_view::npos) {
      frame = true;
      continue;
    }
    attributes = true;
    if (!tags) continue;
    AttributeTag tag;
    tag.text.assign(inner.data(), static_cast<int>(inner.size()));
    if (context) {
      // The text left in `given` becomes the tag's text, and replaceAttributeTags later searches
      // the name for exactly that text in angle brackets.
      CharString given = tag.text;
      tag.id = context->getAttributeId(tag.text.ptr(), given);
      tag.text = given;
    } else {
      tag.id = static_cast<uint32_t>(farmHash64(inner.data(), inner.size()));
    }
    tags->push_back(std::move(tag));
  }
  return kind | (attributes ? kTagAttributes : 0) | (frame ? kTagFrameNumber : 0);
}

// Cell (3, 2) gives tile 23: "<udim>" becomes "0023" and "<UDIM>" becomes "1024".
// TileFileNamePattern::match undoes this arithmetic.
std::string replaceUdimTag(const char* name, int32_t u, int32_t v) {
  const std::string text(name ? name : "");
  const int32_t tile = u + 10 * v;
  if (text.find("<udim>") != std::string::npos) return replaceAnyCase(text, "<udim>", format("%04i", tile));
  return replaceAnyCase(text, "<UDIM>", format("%i", tile + 1001));
}

// Cell (3, 2) gives "_u3_v2" for the lower-case tag and "_u4_v3" for the upper-case one. The tag
// stands for the leading underscore too.
std::string replaceUvTileTag(const char* name, int32_t u, int32_t v) {
  const std::string text(name ? name : "");
  if (text.find("<uvtile>") != std::string::npos) return replaceAnyCase(text, "<uvtile>", format("_u%i_v%i", u, v));
  return replaceAnyCase(text, "<UVTILE>", format("_u%i_v%i", u + 1, v + 1));
}

std::string replaceUVTokens(const char* name, int32_t u, int32_t v) {
  const std::string_view text(name ? name : "");
  auto value = [&](char letter) {
    switch (letter) {
      case 'U': return u + 1;
      case 'V': return v + 1;
      case 'u': return u;
      default: return v;
    }
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && isTokenLetter(text[i + 1])) {
      out += format("%i", value(text[i + 1]));
      ++i;
    } else if (text[i] == '$' && i + 2 < text.size() && isDigit(text[i + 1]) && isTokenLetter(text[i + 2])) {
      char pattern[16];
      // Builds the pattern for the padded number: "$3U" makes "%03i", which prints "005" for u =
      // 4.
      std::snprintf(pattern, sizeof pattern, "%%0%ii", text[i + 1] - '0');
      out += format(pattern, value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void replaceAttributeTags(std::string& name, const AttributeTagTable& tags, const BmpEvalContext* context) {
  if (tags.empty() || !context) return;
  // Tags are replaced one after another in the same string, so a later tag also matches inside a
  // value put in earlier. A tag without a value is removed from the name.
  for (const AttributeTag& tag : tags) {
    const char* value = context->getAttributeText(&tag.id, &tags);
    const std::string bracketed = std::string("<") + (tag.text.ptr() ? tag.text.ptr() : "") + ">";
    name = replaceAnyCase(name, bracketed.c_str(), value ? value : "");
  }
}

// Turns "smoke.exr.<frameNum>" into "smoke.<frameNum>.exr". A name that does not end in exactly
// this tag, or has no other dot, comes back unchanged.
std::string moveFrameTagBeforeExtension(const std::string& name) {
  static constexpr std::string_view kTag = ".<frameNum>";
  if (name.size() < kTag.size() || std::string_view(name).substr(name.size() - kTag.size()) != kTag) return name;
  const std::string stem = name.substr(0, name.size() - kTag.size());
  const size_t dot = stem.rfind('.');
  if (dot == std::string::npos) return name;
  return stem.substr(0, dot) + ".<frameNum>" + stem.substr(dot);
}

bool TileFileNamePattern::parse(const char* name) {
  *this = TileFileNamePattern{};
  if (!name || !*name) return false;
  const std::string text(name);
  kind_ = expandFileNameTags(name, nullptr, nullptr) & kTileKindMask;
  switch (kind_) {
    case kTileUdim:
      return parseTagPattern(text, "<udim>", "<UDIM>", udim_);
    case kTileUvTile:
      return parseTagPattern(text, "<uvtile>", "<UVTILE>", uvTile_);
    case kTileUVTokens: {
      tokens_.name = text;
      size_t i = text.find('$');
      if (i == std::string::npos) return false;
      tokens_.firstTokenPosition = static_cast<int32_t>(i);
      while (i < text.size()) {
        Token token;
        // A width from 1 to 9 becomes the least number of digits that match asks for at this
        // token.
        if (i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' && isTokenLetter(text[i + 2])) {
          token.width = text[i + 1] - '0';
          token.letter = text[i + 2];
          i += 3;
        } else if (i + 1 < text.size() && isTokenLetter(text[i + 1])) {
          token.letter = text[i + 1];
          i += 2;
        } else {
          // One `$` that starts no token rejects the whole name, so "a$u_$x" leaves no tokens
          // behind.
          tokens_.tokens.clear();
          return false;
        }
        // The literal runs to the next `$` or to the end of the name, so the loop stands either on
        // a `$` or at the end when it comes round.
        const size_t next = std::min(text.find('$', i), text.size());
        token.literal = text.substr(i, next - i);
        token.literalDigits = leadingDigits(token.literal);
        tokens_.tokens.push_back(std::move(token));
        i = next;
      }
      tokens_.valid = !tokens_.tokens.empty();
      return tokens_.valid;
    }
    default:
      return false;
  }
}

// `u` and `v` may be written before a later test fails, so they mean something only when true is
// returned.
bool TileFileNamePattern::match(const char* fileName, int32_t& u, int32_t& v) const {
  if (!fileName) return false;
  const std::string_view file(fileName);
  switch (kind_) {
    case kTileUdim: {
      if (!udim_.valid || file.substr(0, udim_.prefix.size()) != udim_.prefix) return false;
      std::string_view run = digitRun(file, udim_.prefix.size());
      // Taken before takeBack shortens the run, so it points past all the digits, including those
      // that belong to the suffix. The rest of the file is then compared with the suffix minus its
      // leading digits.
      const size_t after = udim_.prefix.size() + run.size();
      if (!takeBack(run, udim_.suffixDigits, 4)) return false;
      if (file.substr(after) != std::string_view(udim_.suffix).substr(udim_.suffixDigits.size())) return false;
      int32_t number = 0;
      if (!readNumber(run, number)) return false;
      if (udim_.oneBased) {
        if (number < 1001) return false;
        // 1024 gives n = 24, then u = 4 and v = 2, and so cell (3, 2). A multiple of ten is the
        // last column of the row before: 1020 gives n = 20 and cell (9, 1).
        const int32_t n = number - 1000;
        u = n % 10;
        v = n / 10;
        if (u == 0) {
          u = 9;
          --v;
        } else {
          --u;
        }
      } else {
        u = number % 10;
        v = number / 10;
      }
      return u >= 0 && v >= 0;
    }
    case kTileUvTile: {
      if (!uvTile_.valid || file.substr(0, uvTile_.prefix.size()) != uvTile_.prefix) return false;
      size_t at = uvTile_.prefix.size();
      // "_u" and "_v" come from replaceUvTileTag, not from the pattern's prefix or suffix, so they
      // are checked here.
      if (file.substr(at, 2) != "_u") return false;
      const std::string_view uDigits = digitRun(file, at + 2);
      if (uDigits.empty()) return false;
      at += 2 + uDigits.size();
      if (file.substr(at, 2) != "_v") return false;
      std::string_view vDigits = digitRun(file, at + 2);
      at += 2 + vDigits.size();
      if (!takeBack(vDigits, uvTile_.suffixDigits, 1)) return false;
      if (file.substr(at) != std::string_view(uvTile_.suffix).substr(uvTile_.suffixDigits.size())) return false;
      if (!readNumber(uDigits, u) || !readNumber(vDigits, v)) return false;
      if (uvTile_.oneBased) {
        --u;
        --v;
      }
      // An upper-case tag counts from one, so a 0 in the file name became -1 above and is refused.
      return u >= 0 && v >= 0;
    }
    case kTileUVTokens: {
      if (!tokens_.valid) return false;
      const auto prefix = std::string_view(tokens_.name).substr(0, static_cast<size_t>(tokens_.firstTokenPosition));
      if (file.substr(0, prefix.size()) != prefix) return false;
      size_t at = prefix.size();
      u = 0;
      v = 0;
      for (const Token& token : tokens_.tokens) {
        std::string_view run = digitRun(file, at);
        const size_t afterRun = at + run.size();
        // Padding sets a least width, not an exact one: "$2u" accepts "07" and "123" but not "7".
        if (!takeBack(run, token.literalDigits, static_cast<size_t>(token.width))) return false;
        int32_t number = 0;
        if (!readNumber(run, number)) return false;
        switch (token.letter) {
          case 'u': u = number; break;
          case 'U': u = number - 1; break;
          case 'v': v = number; break;
          default: v = number - 1; break;
        }
        // The literal's leading digits were read with the run.
        const std::string_view rest = std::string_view(token.literal).substr(token.literalDigits.size());
        if (file.substr(afterRun, rest.size()) != rest) return false;
        at = afterRun + rest.size();
      }
      // Without the length test, a file with extra text after the last literal would match.
      return at == file.size() && u >= 0 && v >= 0;
    }
    default:
      return false;
  }
}

}  // namespace KUtils
