// The markup of message texts: the scanner that turns text into tag and text tokens, the tag
// parser that turns tokens into glyphs, and the writer that turns a document back into markup.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/nxword.h"

namespace kova {

// A tag ("<...>", comments whole) or a run of text.
struct MarkupToken {
  std::string text;
  bool tag = false;
};
// Splits CP932 text into tokens.
std::vector<MarkupToken> TokenizeMarkup(std::string_view text);

// A tag's name and attributes (names upper-cased, values as written without their quotes).
struct MarkupTag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  const std::string* Find(std::string_view upperName) const;
};
// Parses a tag token ("<NAME A=1 B>"); none when the token is no tag.
std::optional<MarkupTag> ParseTag(std::string_view token);
// Unescapes an EVENT value or HREF: \" and \\ lose their backslash, \n becomes CR LF.
std::string UnescapeValue(std::string_view v);

// Appends the glyphs of markup text (lines joined with CR) to the document.
void ParseMarkup(TNxWord& doc, std::string_view text);

// Markup (CP932) that parses back into the document's stored glyphs, or none when some glyph
// cannot be written that way. The result is checked by parsing it with the same default wait.
std::optional<std::string> WriteMarkup(const TNxWord& doc);

}  // namespace kova
