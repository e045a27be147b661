// The stream form of documents ("NxWord" and three digits) and the settings record.
#include <algorithm>
#include <map>

#include "text/nxword.h"

namespace kova {

namespace {

constexpr int kWriteVersion = 102;
constexpr int kSettingsVersion = 111;

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// "NxWord" and three digits, or version 0 read from the start.
int ReadHeader(ByteReader& r) {
  const size_t start = r.Pos();
  if (r.Left() >= 9 && r.Match("NxWord")) {
    auto d = r.Span(3);
    if (IsDigit(d[0]) && IsDigit(d[1]) && IsDigit(d[2]))
      return (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0');
  }
  r.Seek(start);
  return 0;
}

DecorateValues ReadDecorate(ByteReader& r, int version) {
  DecorateValues v;
  r.I32();  // the stored reference count is recomputed from the glyphs
  v.color = r.I32();
  v.borderColor = r.I32();
  v.size = r.I32();
  v.flags = r.U8();
  v.noBreak = r.U8();
  if (version >= 100) {
    v.borderWidth = r.I32();
  } else {
    v.borderWidth = r.U8() ? 1 : 0;
  }
  v.fontName = r.LpString();
  v.ruby = r.LpString();
  if (version >= 100) {
    v.shadowOffset = r.I32();
    v.shadowColor = r.I32();
  }
  return v;
}

// Glyphs are read into a list first, so a broken stream leaves the document as it was.
class StreamReader {
 public:
  StreamReader(TNxWord& doc, ByteReader& r) : doc_(doc), r_(r) {}

  std::vector<std::unique_ptr<TWdGlyph>> Read() {
    version_ = ReadHeader(r_);
    const size_t decoSize = version_ >= 100 ? 42 : 27;
    const uint32_t decoCount = r_.Count(r_.U32(), decoSize, "decorations");
    styles_.reserve(decoCount);
    for (uint32_t i = 0; i < decoCount; ++i)
      styles_.push_back(ReadDecorate(r_, version_));
    const uint32_t count = r_.Count(r_.U32(), 1, "glyphs");
    std::vector<std::unique_ptr<TWdGlyph>> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
      out.push_back(ReadGlyph());
    return out;
  }

 private:
  // Hardened: an index outside the stored decorations gives the all-unset style (the document's
  // defaults) instead of reading a record that does not exist.
  TDecorate* Style(int32_t index) {
    const bool valid = index >= 0 && static_cast<size_t>(index) < styles_.size();
    return doc_.Decorations().Intern(valid ? styles_[static_cast<size_t>(index)]
                                           : DecorateValues{});
  }

  std::unique_ptr<TWdGlyph> ReadGlyph() {
    const size_t at = r_.Pos();
    switch (r_.U8()) {
      case kKindChar: {
        std::string link = r_.LpString();
        const int32_t wait = r_.I32();
        const uint16_t code = r_.U16();
        TDecorate* d = Style(r_.I32());
        auto c = std::make_unique<TWdChar>(&doc_, code, d);
        doc_.Decorations().Release(d);
        c->link = std::move(link);
        c->wait = wait;
        return c;
      }
      case kKindAlign:
        return std::make_unique<TWdOpeAlign>(&doc_, r_.U8());
      case kKindReturn:
        return std::make_unique<TWdOpeReturn>(&doc_, r_.U8() != 0);
      case kKindIndent:
        return std::make_unique<TWdOpeIndent>(&doc_);
      case kKindUndent:
        return std::make_unique<TWdOpeUndent>(&doc_);
      case kKindEvent: {
        std::string v = r_.LpString();
        const bool end = !v.empty() && v[0] == '\x01';
        if (end) v.erase(0, 1);
        return std::make_unique<TWdOpeEvent>(&doc_, std::move(v), end);
      }
      case kKindVar:
        return ReadVar();
      case kKindImg: {
        auto g = std::make_unique<TWdImg>(&doc_);
        g->link = r_.LpString();
        g->wait = r_.I32();
        g->path = r_.LpString();
        g->align = r_.U8();
        return g;
      }
      default:
        r_.FailAt(at, "broken text block");
    }
  }

  std::unique_ptr<TWdGlyph> ReadVar() {
    TDecorate* d = Style(r_.I32());
    auto v = std::make_unique<TWdOpeVar>(&doc_, std::string(), d);
    doc_.Decorations().Release(d);
    if (version_ >= 101) {
      v->wait = r_.I32();
      v->value = r_.LpString();
    }
    if (version_ >= 102) {
      v->expression = r_.LpString();
    } else {
      v->compiled.emplace();
      v->compiled->LoadFromStream(r_);
    }
    return v;
  }

  TNxWord& doc_;
  ByteReader& r_;
  int version_ = 0;
  std::vector<DecorateValues> styles_;
};

}  // namespace

void TNxWord::LoadFromStream(ByteReader& r) {
  StreamReader reader(*this, r);
  auto read = reader.Read();
  const int at = Count();
  for (auto& g : read)
    g->doc_ = this;
  glyphs_.insert(glyphs_.end(), std::make_move_iterator(read.begin()),
                 std::make_move_iterator(read.end()));
  Renumber(at);
}

void TNxWord::SaveToStream(ByteWriter& w) const {
  // Only the styles of stored glyphs are written, in order of first use, with their counts among
  // the stored glyphs: the same document always gives the same bytes.
  std::vector<const TDecorate*> order;
  std::map<const TDecorate*, int32_t> uses;
  auto note = [&](const TDecorate* d) {
    if (uses[d]++ == 0) order.push_back(d);
  };
  for (const auto& g : glyphs_) {
    if (g->Type() == GlyphType::kChar) note(static_cast<const TWdChar&>(*g).Decoration());
    if (g->Type() == GlyphType::kVar) note(static_cast<const TWdOpeVar&>(*g).Decoration());
  }
  auto indexOf = [&](const TDecorate* d) {
    return static_cast<int32_t>(std::find(order.begin(), order.end(), d) - order.begin());
  };
  w.Raw("NxWord" + std::to_string(kWriteVersion));
  w.U32(static_cast<uint32_t>(order.size()));
  const DecorateValues unset;
  for (const TDecorate* d : order) {
    const DecorateValues& v = d ? d->Values() : unset;
    w.I32(uses[d]);
    w.I32(v.color);
    w.I32(v.borderColor);
    w.I32(v.size);
    w.U8(v.flags);
    w.U8(v.noBreak);
    w.I32(v.borderWidth);
    w.LpString(v.fontName);
    w.LpString(v.ruby);
    w.I32(v.shadowOffset);
    w.I32(v.shadowColor);
  }
  const size_t countAt = w.Size();
  w.U32(0);
  uint32_t count = 0;
  for (const auto& g : glyphs_) {
    if (g->Kind() == kKindNone) continue;
    ++count;
    w.U8(g->Kind());
    switch (g->Type()) {
      case GlyphType::kChar: {
        const auto& c = static_cast<const TWdChar&>(*g);
        w.LpString(c.link);
        w.I32(c.wait);
        w.U16(c.Code());
        w.I32(indexOf(c.Decoration()));
        break;
      }
      case GlyphType::kAlign:
        w.U8(static_cast<const TWdOpeAlign&>(*g).align);
        break;
      case GlyphType::kReturn:
        w.U8(static_cast<const TWdOpeReturn&>(*g).clear ? 1 : 0);
        break;
      case GlyphType::kEvent: {
        const auto& e = static_cast<const TWdOpeEvent&>(*g);
        w.LpString(e.end ? "\x01" + e.value : e.value);
        break;
      }
      case GlyphType::kVar: {
        const auto& v = static_cast<const TWdOpeVar&>(*g);
        w.I32(indexOf(v.Decoration()));
        w.I32(v.wait);
        w.LpString(v.value);
        w.LpString(v.expression);
        break;
      }
      case GlyphType::kImg: {
        const auto& m = static_cast<const TWdImg&>(*g);
        w.LpString(m.link);
        w.I32(m.wait);
        w.LpString(m.path);
        w.U8(m.align);
        break;
      }
      default:
        break;
    }
  }
  w.PatchU32(countAt, count);
}

Bytes TNxWord::SaveToBytes() const {
  ByteWriter w;
  SaveToStream(w);
  return w.Take();
}

void TNxWord::SaveSettings(ByteWriter& w) const {
  const NxWordSettings& s = settings;
  w.I32(s.viewX);
  w.I32(s.viewY);
  w.I32(s.fontSize);
  w.LpString(s.fontName);
  w.I32(s.textColor);
  w.I32(s.height);
  w.I32(s.width);
  w.I32(s.quality);
  w.I32(s.lineSpacing);
  w.U8(s.pageBreak);
  w.I32(s.linkColor);
  w.I32(s.hoverColor);
  w.I32(s.createFlag);
  w.I32(s.borderColor);
  w.I32(s.opacity);
  w.U8(s.byteFlag);
  w.Raw(s.typingBytes.data(), s.typingBytes.size());
  w.I32(s.speedFactor);
  w.U8(s.eventsEnabled);
  static_assert(kSettingsVersion >= 111);
  w.I32(s.shadowColor);
  w.I32(s.borderWidth);
  w.I32(s.shadowOffset);
}

void TNxWord::LoadSettings(ByteReader& r, int version) {
  NxWordSettings s = settings;
  s.viewX = r.I32();
  s.viewY = r.I32();
  s.fontSize = r.I32();
  s.fontName = r.LpString();
  s.textColor = r.I32();
  s.height = r.I32();
  s.width = r.I32();
  s.quality = r.I32();
  s.lineSpacing = r.I32();
  s.pageBreak = r.U8();
  s.linkColor = r.I32();
  s.hoverColor = r.I32();
  s.createFlag = r.I32();
  s.borderColor = r.I32();
  s.opacity = r.I32();
  s.byteFlag = r.U8();
  auto bytes = r.Span(s.typingBytes.size());
  std::copy(bytes.begin(), bytes.end(), s.typingBytes.begin());
  s.speedFactor = r.I32();
  s.eventsEnabled = r.U8();
  if (version >= 110) s.shadowColor = r.I32();
  if (version >= 111) {
    s.borderWidth = r.I32();
    s.shadowOffset = r.I32();
  }
  settings = std::move(s);
}

}  // namespace kova
