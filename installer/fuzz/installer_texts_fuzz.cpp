// Texts of an install description (markdown and RTF) come from the payload:
// every byte string parses, translates and converts without reading out of
// bounds, however its markup is broken.

#include <cstddef>
#include <cstdint>
#include <string>

#include "html_translator.h"
#include "markdown_document.h"
#include "plain_text_translator.h"
#include "rtf_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the settings, the rest is the text.
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  MarkdownParserSettings settings;
  settings.strictness = mode % 3;
  settings.flags = static_cast<uint8_t>((mode >> 2) & 0x3);
  std::string log;
  if (mode & 0x10) settings.debugLog = &log;
  MarkdownDocument document(settings);
  document.parse(text.c_str());

  HTMLTranslatorOptions html;
  html.flags = 0xF;
  BasicHTMLTranslator htmlTranslator(html);
  document.translate(htmlTranslator);

  PlainTextOptions plain;
  plain.flags = static_cast<uint8_t>(0x1E | (mode >> 7));
  plain.lineWidth = 10 + (mode & 0x3F);
  InstallerPlainTextTranslator plainTranslator(plain);
  document.translate(plainTranslator);

  RtfConverter rtf;
  rtf.convert(text.c_str(), (mode & 0x20) ? 0 : 8 + (mode & 0x1F));
  return 0;
}
