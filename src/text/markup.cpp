/*
 * Turns CP932 message markup into document glyphs in two passes. Scanner walks the text and cuts
 * it into text and tag tokens, collapsing whitespace and handling quotes, backslash escapes,
 * comment blocks and PRE/TEXTAREA sections. ParseTag splits each tag token into an upper-cased
 * name and its attributes. TagParser keeps stacks of font, alignment and wait settings plus flags,
 * link and ruby, and adds one glyph per character or control tag to the document. ParseMarkup
 * drives the whole path; TokenizeMarkup, ParseTag and UnescapeValue can also be called on their
 * own.
 */
#include "text/markup.h"

#include <algorithm>
#include <charconv>

#include "common/cp932.h"
#include "common/error.h"

namespace kova {

namespace {

// ---- Scanner ----

bool StartsNoCase(std::string_view s, size_t i, std::string_view word) {
  // Case-insensitive prefix test at byte offset i, for i no larger than the text size; the size
  // check keeps substr inside the text, so a word longer than what remains never matches.
  return s.size() - i >= word.size() && cp932::EqualNoCase(s.substr(i, word.size()), word);
}

// Any opener raises the comment count and any closer lowers it; openers and closers are not paired
// by kind.
constexpr std::string_view kCommentOpen[] = {"<!--", "<SCRIPT", "<STYLE"};
constexpr std::string_view kCommentClose[] = {"-->", "</SCRIPT>", "</STYLE>"};

// Returns the length of the first marker that matches at i, or 0, so callers can use the result
// directly as a condition.
size_t MarkerAt(std::string_view s, size_t i, std::span<const std::string_view> markers) {
  for (std::string_view m : markers)
    if (StartsNoCase(s, i, m)) return m.size();
  return 0;
}

bool EndsWithSpace(const std::string& s) {
  return !s.empty() && s.back() == ' ';
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  // Routes each step by state: an open comment goes to Comment, an open quote to Quoted,
  // everything else to Plain; pending_ gathers the current token until Flush moves it into
  // tokens_.
  std::vector<MarkupToken> Run() {
    while (i_ < s_.size()) {
      if (comment_ > 0) {
        Comment();
      } else if (quoted_) {
        Quoted();
      } else {
        Plain();
      }
    }
    // Whatever is left is flushed as text, so an unclosed tag such as a trailing "<B", or an
    // unterminated comment, comes out as a text token.
    Flush();
    return std::move(tokens_);
  }

 private:
  void Flush(bool tag = false) {
    // Empty pending text makes no token; clearing after the move leaves pending_ empty for the
    // next token.
    if (!pending_.empty()) tokens_.push_back({std::move(pending_), tag});
    pending_.clear();
  }

  // Appends the character at i_ (one or two bytes) and moves past it.
  void TakeChar() {
    // Hardened: a lead byte in the last position is one character of its own; nothing is read
    // past the text.
    const size_t n = cp932::CharLen(s_, i_);
    pending_.append(s_.substr(i_, n));
    i_ += n;
  }

  // Inside PRE or TEXTAREA, tabs, spaces and line ends are kept instead of being collapsed.
  bool Special() const { return pre_ || textArea_; }

  // Everything up to the closer that brings the count back to zero becomes one tag token;
  // TagParser then sees a name such as "!--" or "SCRIPT", which matches no known tag and adds
  // nothing.
  void Comment() {
    if (size_t n = MarkerAt(s_, i_, kCommentOpen)) {
      ++comment_;
      pending_.append(s_.substr(i_, n));
      i_ += n;
      return;
    }
    if (size_t n = MarkerAt(s_, i_, kCommentClose)) {
      pending_.append(s_.substr(i_, n));
      i_ += n;
      if (--comment_ == 0) Flush(true);
      return;
    }
    // Each CR inside a comment is stored as CR LF.
    if (s_[i_] == '\r') {
      pending_ += "\r\n";
      ++i_;
      return;
    }
    TakeChar();
  }

  // Tabs and line breaks inside a quoted section are dropped, so a value split over lines is
  // joined with no separator.
  void Quoted() {
    const char c = s_[i_];
    if (c == '"') {
      pending_ += c;
      ++i_;
      quoted_ = false;
    } else if (c == '\r' || c == '\n' || c == '\t') {
      ++i_;
    } else if (c == '\\' && i_ + 1 < s_.size()) {
      // Hardened: inside quotes a backslash keeps itself and the next character, so \" does not
      // end the quoted value before the tag parser unescapes it.
      pending_ += c;
      ++i_;
      // When the byte after the backslash is a CR, LF or tab, it is dropped and the backslash
      // stays alone.
      if (s_[i_] != '\r' && s_[i_] != '\n' && s_[i_] != '\t') TakeChar();
    } else {
      TakeChar();
    }
  }

  // Handles the text outside comments and quotes: starts tags and comment blocks, counts nested
  // brackets, collapses whitespace and resolves escapes.
  void Plain() {
    const char c = s_[i_];
    if (c == '<') {
      if (size_t n = MarkerAt(s_, i_, kCommentOpen)) {
        Flush();
        comment_ = 1;
        pending_.append(s_.substr(i_, n));
        i_ += n;
        return;
      }
      // Text gathered so far ends before the first '<'. A '<' inside an open tag only deepens it,
      // so "<A<B>>" is one tag token that ends at the second '>'.
      if (tagDepth_ == 0) Flush();
      ++tagDepth_;
      pending_ += c;
      ++i_;
      return;
    }
    if (c == '>') {
      ++i_;
      pending_ += c;
      // Hardened: a '>' outside any tag is an ordinary character.
      if (tagDepth_ > 0 && --tagDepth_ == 0) EndTag();
      return;
    }
    // A quote opens a quoted section in text as well as in tags, so a '>' between quotes does not
    // end a tag.
    if (c == '"') {
      quoted_ = true;
      pending_ += c;
      ++i_;
      return;
    }
    if (c == '\\') {
      Escape();
      return;
    }
    if (c == '\r' || c == '\n') {
      ++i_;
      LineEnd();
      return;
    }
    if (c == '\t') {
      ++i_;
      // Outside PRE and TEXTAREA a tab disappears instead of becoming a space; inside them it
      // widens to eight spaces.
      if (Special()) pending_.append(8, ' ');
      return;
    }
    if (c == ' ') {
      ++i_;
      // Runs of spaces collapse to one, so "a   b" gives "a b". A space is kept when pending text
      // is empty, for example right after a tag.
      if (Special() || pending_.empty() || !EndsWithSpace(pending_)) pending_ += ' ';
      return;
    }
    TakeChar();
  }

  // Hardened: only a single-byte character after the backslash can be escaped; the scanner
  // walks whole characters, so a trail byte 0x5C, 0x7B or 0x7D never starts or ends an escape.
  void Escape() {
    ++i_;
    if (i_ >= s_.size()) return;
    const char c = s_[i_];
    // The backslash itself is always dropped. If the next character is not one of these six, it is
    // left for Plain to read, so "\q" reads as "q" and a final backslash vanishes.
    if (c == '%' || c == '<' || c == '>' || c == '\\' || c == '{' || c == '}') {
      pending_ += c;
      ++i_;
    }
  }

  // Inside PRE or TEXTAREA and outside a tag, a line end closes the current text token, and in PRE
  // it also adds a "<BR>" tag token. Elsewhere, including inside tags, it becomes one separating
  // space, or nothing if the text is empty or already ends in a space.
  void LineEnd() {
    if (tagDepth_ == 0 && Special()) {
      Flush();
      if (pre_) tokens_.push_back({"<BR>", true});
      return;
    }
    if (!pending_.empty() && !EndsWithSpace(pending_)) pending_ += ' ';
  }

  // Runs when a '>' brings tagDepth_ back to zero; the tag is classified by case-insensitive
  // prefix.
  void EndTag() {
    std::string tag = std::move(pending_);
    pending_.clear();
    const bool opensPre = StartsNoCase(tag, 0, "<PRE");
    const bool opensArea = StartsNoCase(tag, 0, "<TEXTAREA");
    const bool closesPre = StartsNoCase(tag, 0, "</PRE");
    const bool closesArea = StartsNoCase(tag, 0, "</TEXTAREA");
    // A line end just before </PRE> or </TEXTAREA> adds no break, because the "<BR>" token it
    // pushed is taken back here.
    if ((closesPre || closesArea) && !tokens_.empty() && tokens_.back().tag &&
        tokens_.back().text == "<BR>")
      tokens_.pop_back();
    tokens_.push_back({std::move(tag), true});
    if (opensPre || opensArea) {
      if (opensPre) pre_ = true;
      if (opensArea) textArea_ = true;
      // One CR, LF or CR LF right after an opening PRE or TEXTAREA tag is skipped, so content that
      // starts on the next line gets no leading break.
      if (i_ < s_.size() && s_[i_] == '\r') ++i_;
      if (i_ < s_.size() && s_[i_] == '\n') ++i_;
    }
    if (closesPre) pre_ = false;
    if (closesArea) textArea_ = false;
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string pending_;
  std::vector<MarkupToken> tokens_;
  // comment_ is the nesting depth of comment openers; tagDepth_ counts the unmatched '<' in the
  // current tag.
  int comment_ = 0;
  int tagDepth_ = 0;
  bool quoted_ = false;
  bool pre_ = false;
  bool textArea_ = false;
};

// ---- Values ----

bool IsSpace(char c) {
  // Every byte up to 0x20, control characters included, counts as space.
  return static_cast<uint8_t>(c) <= ' ';
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back()))
    s.remove_suffix(1);
  return s;
}

std::optional<int32_t> ParseInt(std::string_view s) {
  s = TrimView(s);
  // One leading '+' is removed before from_chars reads the number. Empty text, trailing junk, or a
  // value outside int32 gives none: " 12 " is 12 and "12px" is none.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RRGGBB" as 0x00BBGGRR.
std::optional<ColorRef> ParseColor(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return std::nullopt;
  int v[6];
  for (int i = 0; i < 6; ++i)
    if ((v[i] = HexDigit(s[static_cast<size_t>(i) + 1])) < 0) return std::nullopt;
  // Each pair of hex digits forms one channel: "#FF8000" gives red 255, green 128, blue 0.
  return MakeColorRef(static_cast<uint8_t>(v[0] * 16 + v[1]),
                      static_cast<uint8_t>(v[2] * 16 + v[3]),
                      static_cast<uint8_t>(v[4] * 16 + v[5]));
}

struct AlignName {
  std::string_view name;
  uint8_t code;
};
constexpr AlignName kAlignNames[] = {{"LEFT", kAlignLeft},
                                     {"RIGHT", kAlignRight},
                                     {"CENTER", kAlignCenter},
                                     {"TOP", kAlignTop},
                                     {"BOTTOM", kAlignBottom}};

// A missing attribute, an unknown name, or a name not in allowed all give fallback; DIV ALIGN=TOP
// yields LEFT because TOP is not allowed there.
uint8_t ParseAlign(const std::string* v, std::initializer_list<uint8_t> allowed, uint8_t fallback) {
  if (!v) return fallback;
  for (const AlignName& a : kAlignNames)
    if (cp932::EqualNoCase(*v, a.name))
      return std::find(allowed.begin(), allowed.end(), a.code) != allowed.end() ? a.code : fallback;
  return fallback;
}

// A stack whose empty state yields its base value.
template <typename T>
class StyleStack {
 public:
  explicit StyleStack(T base) : base_(std::move(base)) {}
  const T& Top() const { return items_.empty() ? base_ : items_.back(); }
  void Push(T v) { items_.push_back(std::move(v)); }
  // Popping an empty stack does nothing, so an unmatched closing tag leaves the base value in
  // force.
  void Pop() {
    if (!items_.empty()) items_.pop_back();
  }

 private:
  T base_;
  std::vector<T> items_;
};

// ---- Tags ----

class TagParser {
 public:
  // The wait stack's base is the document's default wait; the destructor hands back the last style
  // record obtained.
  explicit TagParser(TNxWord& doc) : doc_(doc), wait_(doc.defaultWait) {}
  ~TagParser() { doc_.Decorations().Release(style_); }

  // Hardened: only what the scanner closed as a tag is a tag; escaped brackets in text ("\<B\>")
  // stay text.
  void Token(const MarkupToken& t) {
    // A tag token that ParseTag rejects is kept as text.
    if (!t.tag) {
      Text(t.text);
    } else if (auto tag = ParseTag(t.text)) {
      Tag(*tag);
    } else {
      Text(t.text);
    }
  }

 private:
  DecorateValues Current() const {
    DecorateValues v;
    v.color = color_.Top();
    v.borderColor = borderColor_.Top();
    v.shadowColor = shadowColor_.Top();
    v.size = size_.Top();
    v.flags = flags_;
    v.fontName = fontName_.Top();
    v.noBreak = noBreak_ ? 1 : 0;
    v.ruby = ruby_;
    v.borderWidth = border_.Top();
    v.shadowOffset = shadow_.Top();
    return v;
  }

  // The interned record of the current style, kept while it does not change.
  TDecorate* Style() {
    DecorateValues v = Current();
    // A new record is requested only when some value differs from the one held; the old record is
    // released after the new one is obtained.
    if (!style_ || style_->Values() != v) {
      TDecorate* d = doc_.Decorations().Intern(v);
      doc_.Decorations().Release(style_);
      style_ = d;
    }
    return style_;
  }

  void Text(std::string_view t) {
    for (size_t i = 0; i < t.size();) {
      const size_t n = cp932::CharLen(t, i);
      const auto b = static_cast<uint8_t>(t[i]);
      // A two-byte character's code is the lead byte times 256 plus the trail byte, so bytes 0x82
      // 0xA0 give 0x82A0; a single byte such as 'A' gives 0x41.
      const uint16_t code =
          n == 2 ? static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(t[i + 1])) : b;
      // Each character becomes one glyph carrying the current style, link and wait.
      auto c = std::make_unique<TWdChar>(&doc_, code, Style());
      c->link = link_;
      c->wait = wait_.Top();
      doc_.Add(std::move(c));
      i += n;
    }
  }

  void SetFlag(uint8_t flag, bool on) {
    flags_ = static_cast<uint8_t>(on ? flags_ | flag : flags_ & ~flag);
  }

  void Font(const MarkupTag& t) {
    auto number = [&](const char* name, int32_t current, int32_t lo, int32_t hi,
                      int32_t unparsable) {
      const std::string* v = t.Find(name);
      if (!v) return current;
      // Unparsable text takes the given default before clamping, so BORDER=x gives 1 and
      // BORDER=100 gives 64; a missing attribute keeps the current value.
      return std::clamp(ParseInt(*v).value_or(unparsable), lo, hi);
    };
    auto colour = [&](const char* name, ColorRef current) {
      const std::string* v = t.Find(name);
      return v ? ParseColor(*v).value_or(current) : current;
    };
    const std::string* sizeText = t.Find("SIZE");
    // Hardened: sizes are kept to 1..512 pixels, border widths and shadow offsets to 0..64, so
    // that a typo cannot ask the renderer for enormous cells.
    const int32_t size =
        sizeText ? std::clamp(ParseInt(*sizeText).value_or(size_.Top()), 1, 512) : size_.Top();
    // Each FONT pushes all seven stacks, with missing attributes repeating the current value, so
    // one /FONT pops exactly one level of each.
    size_.Push(size);
    color_.Push(colour("COLOR", color_.Top()));
    borderColor_.Push(colour("BCOLOR", borderColor_.Top()));
    shadowColor_.Push(colour("SCOLOR", shadowColor_.Top()));
    const std::string* name = t.Find("NAME");
    // NAME is used as written, without unescaping.
    fontName_.Push(name ? *name : fontName_.Top());
    border_.Push(number("BORDER", border_.Top(), 0, 64, 1));
    shadow_.Push(number("SHADOW", shadow_.Top(), 0, 64, 1));
  }

  void EndFont() {
    size_.Pop();
    color_.Pop();
    borderColor_.Pop();
    shadowColor_.Pop();
    fontName_.Pop();
    border_.Pop();
    shadow_.Pop();
  }

  void Tag(const MarkupTag& t) {
    const std::string& n = t.name;
    if (n == "A") {
      const std::string* href = t.Find("HREF");
      if (!href) throw Error("<A>タグにHREF値がありません");
      // The link applies to the glyphs that follow; a nested <A> replaces it, and a single </A>
      // clears it.
      link_ = UnescapeValue(*href);
    } else if (n == "/A") {
      link_.clear();
    } else if (n == "B" || n == "/B") {
      // Bold, italic, underline, strike and NOBR are on/off switches, not stacks, so in
      // <B><B>x</B>y the y is not bold.
      SetFlag(kStyleBold, n[0] != '/');
    } else if (n == "I" || n == "/I") {
      SetFlag(kStyleItalic, n[0] != '/');
    } else if (n == "U" || n == "/U") {
      SetFlag(kStyleUnderline, n[0] != '/');
    } else if (n == "S" || n == "/S") {
      SetFlag(kStyleStrike, n[0] != '/');
    } else if (n == "FONT") {
      Font(t);
    } else if (n == "/FONT") {
      EndFont();
    } else if (n == "NOBR" || n == "/NOBR") {
      noBreak_ = n[0] != '/';
    } else if (n == "RUBY") {
      const std::string* v = t.Find("VALUE");
      // A RUBY tag without VALUE sets empty ruby text.
      ruby_ = v ? *v : std::string();
    } else if (n == "/RUBY") {
      ruby_.clear();
    } else {
      // Every other name goes to Mark, including comment tokens and the empty tag "<>", and Mark
      // ignores names it does not know.
      Mark(t);
    }
  }

  // Tags that add control glyphs or change the wait.
  void Mark(const MarkupTag& t) {
    const std::string& n = t.name;
    if (n == "DIV") {
      align_.Push(ParseAlign(t.Find("ALIGN"), {kAlignLeft, kAlignRight, kAlignCenter}, kAlignLeft));
      // Both DIV and /DIV emit an alignment glyph; the one for /DIV carries the restored
      // alignment, which is LEFT once the stack is empty.
      doc_.Add(std::make_unique<TWdOpeAlign>(&doc_, align_.Top()));
    } else if (n == "/DIV") {
      align_.Pop();
      doc_.Add(std::make_unique<TWdOpeAlign>(&doc_, align_.Top()));
    } else if (n == "INDENT") {
      doc_.Add(std::make_unique<TWdOpeIndent>(&doc_));
    } else if (n == "UNDENT") {
      doc_.Add(std::make_unique<TWdOpeUndent>(&doc_));
    } else if (n == "BR") {
      // A BR with a CLEAR attribute, valued or not, gives the same glyph as CLEAR.
      doc_.Add(std::make_unique<TWdOpeReturn>(&doc_, t.Find("CLEAR") != nullptr));
    } else if (n == "CLEAR") {
      doc_.Add(std::make_unique<TWdOpeReturn>(&doc_, true));
    } else if (n == "EVENT") {
      const std::string* v = t.Find("VALUE");
      // Hardened: END is a flag of the glyph; the 0x01 mark exists only in the stream form.
      doc_.Add(std::make_unique<TWdOpeEvent>(&doc_, v ? UnescapeValue(*v) : std::string(),
                                             t.Find("END") != nullptr));
    } else if (n == "WAIT") {
      const std::string* v = t.Find("VALUE");
      // A missing or unparsable VALUE pushes the current wait again, so the matching /WAIT still
      // pops exactly one level.
      wait_.Push(v ? ParseInt(*v).value_or(wait_.Top()) : wait_.Top());
    } else if (n == "/WAIT") {
      wait_.Pop();
    } else if (n == "VAR") {
      const std::string* name = t.Find("NAME");
      // A VAR without NAME, like an IMG without SRC, adds nothing.
      if (!name) return;
      auto v = std::make_unique<TWdOpeVar>(&doc_, *name, Style());
      v->wait = wait_.Top();
      v->link = link_;
      doc_.Add(std::move(v));
    } else if (n == "IMG") {
      const std::string* src = t.Find("SRC");
      if (!src) return;
      auto g = std::make_unique<TWdImg>(&doc_);
      g->path = *src;
      g->align = ParseAlign(t.Find("ALIGN"), {kAlignCenter, kAlignTop, kAlignBottom}, kAlignBottom);
      // Images take no style record, only the no-break setting, ruby, link and wait in force.
      g->noBreak = noBreak_;
      g->ruby = ruby_;
      g->link = link_;
      g->wait = wait_.Top();
      doc_.Add(std::move(g));
    }
  }

  TNxWord& doc_;
  TDecorate* style_ = nullptr;
  // These base values (size 0, colours and widths -1, an empty name) stand for no FONT setting.
  StyleStack<int32_t> size_{0};
  StyleStack<ColorRef> color_{-1}, borderColor_{-1}, shadowColor_{-1};
  StyleStack<std::string> fontName_{std::string()};
  StyleStack<int32_t> border_{-1}, shadow_{-1};
  StyleStack<uint8_t> align_{kAlignLeft};
  StyleStack<int32_t> wait_;
  uint8_t flags_ = 0;
  bool noBreak_ = false;
  std::string ruby_;
  std::string link_;
};

}  // namespace

std::vector<MarkupToken> TokenizeMarkup(std::string_view text) {
  return Scanner(text).Run();
}

// Compares exactly against names that are already upper-cased. Among duplicate attributes the
// first wins. An attribute written without '=' is found with an empty value, which is how END and
// CLEAR are detected.
const std::string* MarkupTag::Find(std::string_view upperName) const {
  for (const auto& [k, v] : attributes)
    if (k == upperName) return &v;
  return nullptr;
}

std::optional<MarkupTag> ParseTag(std::string_view token) {
  if (token.size() < 2 || token.front() != '<' || token.back() != '>') return std::nullopt;
  // The body is trimmed of bytes up to 0x20, so "<>" gives an empty name and no attributes.
  const std::string_view body = TrimView(token.substr(1, token.size() - 2));
  size_t i = 0;
  auto word = [&] {
    const size_t start = i;
    // Names end only at a space or '='; in tokens from the scanner, line ends inside a tag have
    // already become spaces.
    while (i < body.size() && body[i] != ' ' && body[i] != '=')
      i += cp932::CharLen(body, i);
    return cp932::Upper(body.substr(start, i - start));
  };
  MarkupTag tag;
  tag.name = word();
  while (i < body.size()) {
    while (i < body.size() && body[i] == ' ')
      ++i;
    if (i >= body.size()) break;
    std::string name = word();
    std::string value;
    if (i < body.size() && body[i] == '=') {
      ++i;
      value = [&] {
        const size_t start = i;
        // A quoted value ends at the next matching quote, and a backslash skips the following
        // character, so A="x\"y" keeps x\"y with its backslash. Without a closing quote the value
        // is read unquoted, opening quote included, up to the next space.
        if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
          const char q = body[i];
          size_t j = i + 1;
          while (j < body.size() && body[j] != q) {
            // A backslash keeps the next character inside the value (\" stays in it).
            if (body[j] == '\\' && j + 1 < body.size()) ++j;
            j += cp932::CharLen(body, j);
          }
          if (j < body.size()) {
            i = j + 1;
            return std::string(body.substr(start + 1, j - start - 1));
          }
        }
        while (i < body.size() && body[i] != ' ')
          i += cp932::CharLen(body, i);
        return std::string(body.substr(start, i - start));
      }();
    }
    tag.attributes.emplace_back(std::move(name), std::move(value));
  }
  return tag;
}

// Only a backslash that stands as a one-byte character escapes anything; any other pair, such as
// \t, is copied unchanged, and so is a final backslash.
std::string UnescapeValue(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size();) {
    const size_t n = cp932::CharLen(v, i);
    if (n == 1 && v[i] == '\\' && i + 1 < v.size()) {
      const char c = v[i + 1];
      if (c == '"' || c == '\\') {
        out += c;
        i += 2;
        continue;
      }
      if (c == 'n') {
        out += "\r\n";
        i += 2;
        continue;
      }
    }
    out.append(v.substr(i, n));
    i += n;
  }
  return out;
}

// Glyphs are added as tokens arrive, so if an Error is thrown for a tag, the glyphs added before
// it stay in the document.
void ParseMarkup(TNxWord& doc, std::string_view text) {
  TagParser p(doc);
  for (const MarkupToken& t : TokenizeMarkup(text))
    p.Token(t);
}

}  // namespace kova
