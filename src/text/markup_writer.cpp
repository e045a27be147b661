// Documents back to markup, for the decompiler. The writer aims at the simple forms; whatever it
// writes is parsed again and kept only when it gives the same stored document.
#include <cstdio>

#include "common/error.h"
#include "text/markup.h"

namespace kova {

namespace {

// The style, link and wait that glyphs written next take.
struct WriteState {
  // Compared as a whole, so any difference in style, link or wait makes Switch rewrite the open
  // tags.
  DecorateValues style;
  std::string link;
  int32_t wait = 0;
  bool operator==(const WriteState&) const = default;
};

std::string Quote(std::string_view v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// For values the parser takes as written (NAME, RUBY, SRC): single quotes when the value holds a
// double quote.
std::string QuoteRaw(std::string_view v) {
  // A value with a double quote and no single quote gets single quotes, so say "hi" is written
  // 'say "hi"'.
  const char q =
      v.find('"') != std::string_view::npos && v.find('\'') == std::string_view::npos ? '\'' : '"';
  return q + std::string(v) + q;
}

std::string Hex(ColorRef c) {
  char buf[8];
  // Writes the uppercase "#RRGGBB" form that ParseColor reads; the 8-byte buffer holds its 7
  // characters and the terminator.
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", RedOf(c), GreenOf(c), BlueOf(c));
  return buf;
}

class Writer {
 public:
  // base_ is the state with no markup open: default decoration values, no link, and the document's
  // default wait.
  explicit Writer(int32_t defaultWait) {
    state_.wait = defaultWait;
    base_ = state_;
  }

  std::string Run(const TNxWord& doc) {
    for (int i = 0; i < doc.Count(); ++i)
      Glyph(*doc.Glyph(i));
    // Switching back to the base state closes every tag still open at the end.
    Switch(base_);
    return std::move(out_);
  }

 private:
  void Glyph(const TWdGlyph& g) {
    switch (g.Type()) {
      case GlyphType::kChar: {
        const auto& c = static_cast<const TWdChar&>(g);
        // A character brings its own style, link and wait.
        Switch({c.Style(), c.link, c.wait});
        Char(c);
        break;
      }
      case GlyphType::kImg: {
        const auto& m = static_cast<const TWdImg&>(g);
        // Images keep the current style, since the parser gives them no style record; only the
        // link and wait are switched, and ALIGN is always written.
        Switch({state_.style, m.link, m.wait});
        out_ += "<IMG SRC=" + QuoteRaw(m.path) + " ALIGN=" + AlignName(m.align) + ">";
        break;
      }
      case GlyphType::kVar: {
        const auto& v = static_cast<const TWdOpeVar&>(g);
        // A VAR takes its style and wait from the glyph and keeps the link currently open.
        Switch({v.Style(), state_.link, v.wait});
        out_ += "<VAR NAME=" + QuoteRaw(v.expression) + ">";
        break;
      }
      case GlyphType::kReturn:
        // The newline adds nothing when read back: after the tag, the scanner's pending text is
        // empty, so the line end adds no space.
        out_ += static_cast<const TWdOpeReturn&>(g).clear ? "<CLEAR>\n" : "<BR>\n";
        break;
      case GlyphType::kAlign:
        out_ +=
            std::string("<DIV ALIGN=") + AlignName(static_cast<const TWdOpeAlign&>(g).align) + ">";
        break;
      case GlyphType::kIndent:
        out_ += "<INDENT>";
        break;
      case GlyphType::kUndent:
        out_ += "<UNDENT>";
        break;
      case GlyphType::kEvent: {
        const auto& e = static_cast<const TWdOpeEvent&>(g);
        std::string v = "\"";
        for (size_t i = 0; i < e.value.size(); ++i) {
          if (e.value.compare(i, 2, "\r\n") == 0) {
            v += "\\n";
            ++i;
            continue;
          }
          if (e.value[i] == '"' || e.value[i] == '\\') v += '\\';
          v += e.value[i];
        }
        out_ += "<EVENT VALUE=" + v + (e.end ? "\" END>" : "\">");
        break;
      }
      default:
        break;
    }
  }

  // Any value other than the four listed is written as BOTTOM.
  static const char* AlignName(uint8_t a) {
    switch (a) {
      case kAlignLeft:
        return "LEFT";
      case kAlignRight:
        return "RIGHT";
      case kAlignCenter:
        return "CENTER";
      case kAlignTop:
        return "TOP";
      default:
        return "BOTTOM";
    }
  }

  void Char(const TWdChar& c) {
    const std::string t = c.Text();
    // Two spaces become " <> ": the empty tag ends the text token, so the second space starts a
    // new token and is not merged, and "<>" parses to an empty name that adds no glyph.
    if (t == " ") {
      // A space after a space needs an empty tag between them to survive.
      if (lastSpace_) out_ += "<>";
      out_ += ' ';
      lastSpace_ = true;
      return;
    }
    lastSpace_ = false;
    // Characters that the scanner's escape handling accepts are written with a backslash, so "<"
    // becomes "\<" and reads back as text.
    if (t.size() == 1 && std::string_view("%<>\\{}").find(t[0]) != std::string_view::npos)
      out_ += '\\';
    out_ += t;
  }

  // Closes what is open and opens what the next glyph needs.
  void Switch(const WriteState& next) {
    // Instead of computing a difference, any change closes every open tag, in the reverse of the
    // order they are opened below, and then reopens what the next state needs.
    if (next == state_) return;
    const DecorateValues& s = state_.style;
    if (state_.wait != base_.wait) out_ += "</WAIT>";
    if (!state_.link.empty()) out_ += "</A>";
    if (!s.ruby.empty()) out_ += "</RUBY>";
    if (s.noBreak) out_ += "</NOBR>";
    if (s.flags & kStyleStrike) out_ += "</S>";
    if (s.flags & kStyleUnderline) out_ += "</U>";
    if (s.flags & kStyleItalic) out_ += "</I>";
    if (s.flags & kStyleBold) out_ += "</B>";
    if (HasFont(s)) out_ += "</FONT>";
    const DecorateValues& n = next.style;
    if (HasFont(n)) out_ += Font(n);
    if (n.flags & kStyleBold) out_ += "<B>";
    if (n.flags & kStyleItalic) out_ += "<I>";
    if (n.flags & kStyleUnderline) out_ += "<U>";
    if (n.flags & kStyleStrike) out_ += "<S>";
    if (n.noBreak) out_ += "<NOBR>";
    if (!n.ruby.empty()) out_ += "<RUBY VALUE=" + QuoteRaw(n.ruby) + ">";
    if (!next.link.empty()) out_ += "<A HREF=" + Quote(next.link) + ">";
    if (next.wait != base_.wait) out_ += "<WAIT VALUE=" + std::to_string(next.wait) + ">";
    state_ = next;
    // Tags now stand between the last space and the next glyph, so no empty tag is needed.
    lastSpace_ = false;
  }

  // The font is written whenever any of its values differs from a default-constructed
  // DecorateValues.
  static bool HasFont(const DecorateValues& s) {
    const DecorateValues u;
    return s.size != u.size || s.color != u.color || s.borderColor != u.borderColor ||
           s.shadowColor != u.shadowColor || s.fontName != u.fontName ||
           s.borderWidth != u.borderWidth || s.shadowOffset != u.shadowOffset;
  }

  static std::string Font(const DecorateValues& s) {
    std::string f = "<FONT";
    // Only values that differ from TagParser's base values (size 0, colours and widths -1, empty
    // name) are written as attributes.
    if (s.size != 0) f += " SIZE=" + std::to_string(s.size);
    if (s.color != -1) f += " COLOR=" + Hex(s.color);
    if (s.borderColor != -1) f += " BCOLOR=" + Hex(s.borderColor);
    if (s.shadowColor != -1) f += " SCOLOR=" + Hex(s.shadowColor);
    if (!s.fontName.empty()) f += " NAME=" + QuoteRaw(s.fontName);
    if (s.borderWidth != -1) f += " BORDER=" + std::to_string(s.borderWidth);
    if (s.shadowOffset != -1) f += " SHADOW=" + std::to_string(s.shadowOffset);
    return f + ">";
  }

  WriteState state_;
  WriteState base_;
  std::string out_;
  bool lastSpace_ = false;
};

}  // namespace

std::optional<std::string> WriteMarkup(const TNxWord& doc) {
  // The text is read back into a fresh document with the same default wait; an Error thrown while
  // reading it gives none.
  std::string text = Writer(doc.defaultWait).Run(doc);
  TNxWord check;
  check.defaultWait = doc.defaultWait;
  try {
    check.SetText(text);
  } catch (const Error&) {
    return std::nullopt;
  }
  // The stored byte forms are compared, so any difference the markup cannot express, such as a
  // lone CR in an event value (which the scanner drops inside quotes), also gives none.
  if (check.SaveToBytes() != doc.SaveToBytes()) return std::nullopt;
  return text;
}

}  // namespace kova
