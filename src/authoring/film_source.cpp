#include "authoring/film_source.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "authoring/film_fields.h"
#include "authoring/source_syntax.h"

namespace kova::authoring {

namespace {

// Marks a double given as the 16 hex digits of its bits, the only way to write a value that is not
// finite, since decimal input must be finite.
constexpr std::string_view kF64Prefix = "f64:";
constexpr std::string_view kFilmLine = "film";
constexpr std::string_view kTrackLine = "track";
// The exact byte count a reserved=HEX value must decode to.
constexpr size_t kReservedSize = 4;
// Only the low seven bits of a type byte must match the track type, so a type= value may differ
// from the initial byte in its top bit.
constexpr uint8_t kTypeMask = 0x7F;

// ---- Values as text ----

std::string Int(int32_t v) {
  return std::to_string(v);
}

// Negative values stay decimal, and others print at least six upper-case hex digits, e.g. 255
// gives 0x0000FF and 0x1000000 gives 0x1000000.
std::string ColourText(int32_t v) {
  if (v < 0) return Int(v);
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(v));
  return buf;
}

// Finite values use to_chars' shortest form, which reads back to the same double, so -0 prints as
// -0. Other values print as f64: with exactly 16 lower-case hex digits from %016llx, matching the
// length Builder::Double requires and keeping NaN payloads.
std::string DoubleText(double v) {
  if (!std::isfinite(v)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx",
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
    return std::string(kF64Prefix) + buf;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string PointText(const Point& p) {
  return Int(p.x) + "," + Int(p.y);
}

std::string QuotedText(const std::string& cp932) {
  return "\"" + QuoteCp932(cp932) + "\"";
}

// Dispatches on the accessor kind in the field's table entry; the colour flag only changes i32
// fields.
std::string FieldText(const FilmField& f, FilmTrackRecord& t) {
  struct Visitor {
    const FilmField& f;
    FilmTrackRecord& t;
    std::string operator()(FilmI32 r) const { return f.colour ? ColourText(r(t)) : Int(r(t)); }
    std::string operator()(FilmU8 r) const { return Int(r(t)); }
    std::string operator()(FilmF64 r) const { return DoubleText(r(t)); }
    std::string operator()(FilmPoint r) const { return PointText(r(t)); }
    std::string operator()(FilmText r) const { return QuotedText(r(t)); }
  };
  return std::visit(Visitor{f, t}, f.ref);
}

// The same stored bytes (doubles by their bits, so NaNs and -0 count).
bool SameValue(const FilmFieldRef& ref, FilmTrackRecord& a, FilmTrackRecord& b) {
  if (const auto* r = std::get_if<FilmF64>(&ref))
    return std::bit_cast<uint64_t>((*r)(a)) == std::bit_cast<uint64_t>((*r)(b));
  // Other kinds compare with their own ==, so strings compare byte for byte.
  return std::visit([&](auto r) { return r(a) == r(b); }, ref);
}

// Linear search of the type's table; returns null when no field has the key.
const FilmField* FieldNamed(TrackType type, std::string_view key) {
  for (const FilmField& f : FilmFieldsOf(type))
    if (f.key == key) return &f;
  return nullptr;
}

// ---- Decompiling ----

std::string FilmLine(const FilmFile& film) {
  // A default FilmFile supplies the values a parse leaves unset, so only differing header values
  // are written; kind, version, width and height are always written.
  const FilmFile initial;
  std::string s =
      std::string(kFilmLine) + (film.kind == FilmKind::kMotion ? " motion" : " cinema") +
      " version=" + Int(film.version) + " width=" + Int(film.width) + " height=" + Int(film.height);
  if (film.backgroundColor != initial.backgroundColor)
    s += " background=" + ColourText(film.backgroundColor);
  // Written only where the version stores them; a film built in memory may hold others.
  if (film.version >= kFilmRelativeFrom && film.relative != initial.relative)
    s += " relative=" + Int(film.relative);
  if (film.version >= kFilmBasePointFrom && film.basePoint != initial.basePoint)
    s += " base_point=" + PointText(film.basePoint);
  if (film.version >= kFilmLoopStartFrom && film.loopStart != initial.loopStart)
    s += " loop_start=" + Int(film.loopStart);
  return s + "\n";
}

std::string Label(size_t index) {
  return "#t" + std::to_string(index);
}

std::string TrackLines(const FilmFile& film, size_t index, bool labelled) {
  // A copy, because the field accessors take a non-const record.
  FilmTrackRecord t = film.tracks[index];
  const TrackType type = t.Type();
  // The initial track depends on the film's size, so the values left out here match what Builder
  // starts from for the same film.
  FilmTrackRecord initial = InitialFilmTrack(type, film);
  std::string s = std::string(kTrackLine) + " " + std::string(FilmTrackTypeName(type));
  if (labelled) s += " " + Label(index);
  s += "\n";
  if (t.typeByte != initial.typeByte) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02x", t.typeByte);
    s += "  type=" + std::string(buf) + "\n";
  }
  if (t.reserved != initial.reserved) s += "  reserved=" + HexOf(t.reserved) + "\n";
  // A parent index inside the track list is written as a label even when it equals the initial
  // value. A negative or out-of-range parent is written as a number, and only when it differs from
  // the initial value, so Parent() reads it back unchanged.
  if (t.parent >= 0 && static_cast<size_t>(t.parent) < film.tracks.size()) {
    s += "  parent=" + Label(static_cast<size_t>(t.parent)) + "\n";
  } else if (t.parent != initial.parent) {
    s += "  parent=" + Int(t.parent) + "\n";
  }
  for (const FilmField& f : FilmFieldsOf(type)) {
    if (!f.StoredIn(film.version)) continue;
    // A field with sameAs is left out when its text matches its partner's, since the parser then
    // copies the partner. Any other field is left out when its bytes equal the initial track's.
    const FilmField* like = f.sameAs.empty() ? nullptr : FieldNamed(type, f.sameAs);
    const bool asLeftOut =
        like ? FieldText(f, t) == FieldText(*like, t) : SameValue(f.ref, t, initial);
    if (!asLeftOut) s += "  " + f.key + "=" + FieldText(f, t) + "\n";
  }
  return s;
}

// ---- Parsing ----

std::string FromText(int32_t version) {
  // E.g. 105 gives "from 105 on", used in version-gate errors.
  return "from " + std::to_string(version) + " on";
}

// The line is kept so that Builder, which runs after all lines are read, can still point errors at
// where the value was written.
struct Value {
  std::string text;  // CP932 bytes for quoted strings, the bare word otherwise
  bool quoted = false;
  int line = 0;
};
using Pairs = std::map<std::string, Value, std::less<>>;

struct TrackSource {
  TrackType type = TrackType::kPicture;
  int line = 0;
  Pairs pairs;
};

// kind stays empty until the film line is read. labels maps a label without its '#' to the track's
// index in tracks.
struct Source {
  std::optional<FilmKind> kind;
  int filmLine = 0;
  Pairs film;
  std::vector<TrackSource> tracks;
  std::map<std::string, size_t, std::less<>> labels;
};

// The first pass is purely syntactic, and every value stays text until Builder converts it.
class Parser {
 public:
  explicit Parser(const std::string& shown) : shown_(shown) {}

  [[noreturn]] void Fail(int line, const std::string& what) const {
    throw SourceError(shown_, line, what);
  }

  void Line(std::string_view text, int line) {
    LineScanner s(text);
    // Lines the scanner finds empty or starting with '#' are comments.
    if (s.AtEnd() || s.Peek() == '#') return;
    const bool indented = text[0] == ' ' || text[0] == '\t';
    // Indented lines add to the most recent track, so one before any track line fails.
    if (indented) {
      if (src_.tracks.empty()) Fail(line, "an indented key=value line belongs to a track");
      ReadPairs(s, line, src_.tracks.back().pairs);
      return;
    }
    // The first line that is not a comment or indented must be the film line.
    if (!src_.kind) {
      FilmLine(s, line);
      return;
    }
    // When the word track or film is followed by '=', the line is rescanned from the mark so the
    // word is read as a film key instead.
    const size_t mark = s.Pos();
    const std::string word = s.Word();
    if (word == kTrackLine && !s.Take("=")) {
      TrackLine(s, line);
      return;
    }
    if (word == kFilmLine && !s.Take("=")) Fail(line, "a film has one 'film' line");
    LineScanner again(text.substr(mark));
    ReadPairs(again, line, src_.film);
  }

  Source Take(int lastLine) {
    if (!src_.kind) Fail(lastLine, "'film cinema' or 'film motion' was expected");
    return std::move(src_);
  }

 private:
  // After the kind word, the rest of the line is header pairs such as version=108.
  void FilmLine(LineScanner& s, int line) {
    if (s.Word() != kFilmLine) Fail(line, "the first line is 'film cinema|motion version=N'");
    const std::string kind = s.Word();
    if (kind == "cinema") {
      src_.kind = FilmKind::kCinema;
    } else if (kind == "motion") {
      src_.kind = FilmKind::kMotion;
    } else {
      Fail(line, "'cinema' or 'motion' was expected, not '" + kind + "'");
    }
    src_.filmLine = line;
    ReadPairs(s, line, src_.film);
  }

  void TrackLine(LineScanner& s, int line) {
    TrackSource t;
    t.line = line;
    const std::string name = s.Word();
    if (!FilmTrackTypeNamed(name, t.type)) Fail(line, "unknown track type '" + name + "'");
    if (s.Take("#")) {
      const std::string label = s.Word();
      if (label.empty()) Fail(line, "a label is '#' and a name");
      // The index recorded is the track's position before push_back, which is its index in tracks
      // and later in the film. A repeated label fails.
      if (!src_.labels.emplace(label, src_.tracks.size()).second)
        Fail(line, "the label #" + label + " is already used");
    }
    if (!s.AtEnd()) Fail(line, "unexpected '" + std::string(s.Rest()) + "'");
    src_.tracks.push_back(std::move(t));
  }

  // One map serves all lines of the film or of a track, so a key repeated on another line also
  // fails. Errors from quoted strings are rethrown with this line.
  void ReadPairs(LineScanner& s, int line, Pairs& into) {
    while (!s.AtEnd()) {
      const std::string key = s.Word();
      if (key.empty() || !s.Take("="))
        Fail(line, "key=value was expected at '" + std::string(s.Rest()) + "'");
      Value v;
      v.line = line;
      if (s.Peek() == '"') {
        v.quoted = true;
        try {
          v.text = s.QuotedCp932();
        } catch (const Error& e) {
          Fail(line, e.what());
        }
      } else {
        v.text = s.Bare();
      }
      if (!into.emplace(key, std::move(v)).second) Fail(line, "'" + key + "' is given twice");
    }
  }

  // Held by reference, so the name passed in must outlive the parser.
  const std::string& shown_;
  Source src_;
};

// Turns values into fields, failing with the line of the value.
class Builder {
 public:
  Builder(const std::string& shown, Source src) : shown_(shown), src_(std::move(src)) {}

  // The header is built first because InitialFilmTrack uses the film's size and the version gates
  // use its version.
  FilmFile Build() {
    film_.kind = *src_.kind;
    FilmHeader();
    for (const TrackSource& t : src_.tracks)
      film_.tracks.push_back(Track(t));
    return std::move(film_);
  }

 private:
  [[noreturn]] void Fail(const Value& v, const std::string& what) const {
    throw SourceError(shown_, v.line, what);
  }

  // Bounds are inclusive, and a quoted value fails even when its text is digits.
  int32_t Integer(const Value& v, const std::string& key, int64_t lo, int64_t hi) const {
    const auto n = v.quoted ? std::nullopt : ParseInteger(v.text, lo, hi);
    if (!n)
      Fail(v, key + " takes an integer from " + std::to_string(lo) + " to " + std::to_string(hi) +
                  ", not '" + v.text + "'");
    return static_cast<int32_t>(*n);
  }
  int32_t I32(const Value& v, const std::string& key) const {
    return Integer(v, key, INT32_MIN, INT32_MAX);
  }
  uint8_t U8(const Value& v, const std::string& key) const {
    return static_cast<uint8_t>(Integer(v, key, 0, UINT8_MAX));
  }
  // Splits at the first comma, e.g. 3,4 gives {3,4}; text with no comma fails because y is empty.
  Point PointOf(const Value& v, const std::string& key) const {
    const size_t comma = v.text.find(',');
    const auto x = ParseInteger(std::string_view(v.text).substr(0, comma), INT32_MIN, INT32_MAX);
    const auto y =
        comma == std::string::npos
            ? std::nullopt
            : ParseInteger(std::string_view(v.text).substr(comma + 1), INT32_MIN, INT32_MAX);
    if (v.quoted || !x || !y) Fail(v, key + " takes x,y (two integers), not '" + v.text + "'");
    return {static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
  }
  // f64: needs exactly 16 hex digits with nothing after them. A decimal value must be consumed
  // whole and be finite.
  double Double(const Value& v, const std::string& key) const {
    std::string_view t = v.text;
    if (!v.quoted && t.substr(0, kF64Prefix.size()) == kF64Prefix) {
      t.remove_prefix(kF64Prefix.size());
      uint64_t bits = 0;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), bits, 16);
      if (t.size() != 16 || r.ec != std::errc() || r.ptr != t.data() + t.size())
        Fail(v, key + ": f64: takes 16 hex digits");
      return std::bit_cast<double>(bits);
    }
    double d = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    if (v.quoted || t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() ||
        !std::isfinite(d))
      Fail(v, key + " takes a number (f64:HEX for one that is not finite), not '" + v.text + "'");
    return d;
  }
  std::string Text(const Value& v, const std::string& key) const {
    if (!v.quoted) Fail(v, key + " takes a quoted string");
    return v.text;
  }
  // Errors from ParseHexBytes are rethrown with the value's line and key.
  Bytes Hex(const Value& v, const std::string& key) const {
    if (v.quoted) Fail(v, key + " takes hex digits");
    try {
      return ParseHexBytes(v.text);
    } catch (const Error& e) {
      Fail(v, key + ": " + e.what());
    }
  }

  void Gate(const Value& v, const std::string& key, bool stored, const std::string& when) const {
    if (!stored)
      Fail(v,
           key + " is not stored at version " + std::to_string(film_.version) + " (" + when + ")");
  }

  // The map iterates in key order, not file order, so version is looked up first for the gates to
  // use. Keys not given keep their FilmFile defaults.
  void FilmHeader() {
    Pairs& p = src_.film;
    auto take = [&](std::string_view key) -> const Value* {
      auto it = p.find(key);
      return it == p.end() ? nullptr : &it->second;
    };
    const Value* version = take("version");
    if (!version) throw SourceError(shown_, src_.filmLine, "the film needs version=N");
    film_.version = Integer(*version, "version", 0, 999);
    for (const auto& [key, v] : p) {
      if (key == "version") continue;
      if (key == "width") {
        film_.width = I32(v, key);
      } else if (key == "height") {
        film_.height = I32(v, key);
      } else if (key == "background") {
        film_.backgroundColor = I32(v, key);
      } else if (key == "relative") {
        Gate(v, key, film_.version >= kFilmRelativeFrom, FromText(kFilmRelativeFrom));
        film_.relative = U8(v, key);
      } else if (key == "base_point") {
        Gate(v, key, film_.version >= kFilmBasePointFrom, FromText(kFilmBasePointFrom));
        film_.basePoint = PointOf(v, key);
      } else if (key == "loop_start") {
        Gate(v, key, film_.version >= kFilmLoopStartFrom, FromText(kFilmLoopStartFrom));
        film_.loopStart = I32(v, key);
      } else if (key == "trailing") {
        film_.trailing = Hex(v, key);
      } else {
        Fail(v, "unknown film key '" + key + "'");
      }
    }
  }

  void SetField(const FilmField& f, FilmTrackRecord& t, const Value& v) const {
    struct Visitor {
      const Builder& b;
      const FilmField& f;
      FilmTrackRecord& t;
      const Value& v;
      void operator()(FilmI32 r) const { r(t) = b.I32(v, f.key); }
      void operator()(FilmU8 r) const { r(t) = b.U8(v, f.key); }
      void operator()(FilmF64 r) const { r(t) = b.Double(v, f.key); }
      void operator()(FilmPoint r) const { r(t) = b.PointOf(v, f.key); }
      void operator()(FilmText r) const { r(t) = b.Text(v, f.key); }
    };
    std::visit(Visitor{*this, f, t, v}, f.ref);
  }

  // A field left out that takes another field's value (after all given ones are set).
  static void CopyField(const FilmFieldRef& to, const FilmFieldRef& from, FilmTrackRecord& t) {
    // The partner's value is read through the same accessor kind, so std::get throws if the table
    // pairs fields of different kinds.
    std::visit([&](auto r) { r(t) = std::get<decltype(r)>(from)(t); }, to);
  }

  std::string GateText(const FilmField& f) const {
    // A field whose firstVersion is the default is gated only from above.
    if (f.firstVersion != INT32_MIN) return FromText(f.firstVersion);
    return "up to " + std::to_string(f.lastVersion);
  }

  // type, reserved and parent sit outside the field table; returns false for any other key so the
  // caller looks it up in the table.
  bool SpecialKey(const std::string& key, const Value& v, TrackType type, FilmTrackRecord& t) {
    if (key == "type") {
      t.typeByte = U8(v, key);
      if ((t.typeByte & kTypeMask) != static_cast<uint8_t>(type))
        Fail(v, "type=" + v.text + " is not a " + std::string(FilmTrackTypeName(type)) + " track");
    } else if (key == "reserved") {
      const Bytes b = Hex(v, key);
      if (b.size() != kReservedSize) Fail(v, "reserved takes 4 bytes of hex");
      std::copy(b.begin(), b.end(), t.reserved.begin());
    } else if (key == "parent") {
      t.parent = Parent(v);
    } else {
      return false;
    }
    return true;
  }

  // A value not starting with '#' is a raw index, kept even when negative or out of range. A label
  // may name a later track, since every track line has been parsed before Builder runs.
  int32_t Parent(const Value& v) const {
    if (v.quoted || v.text.empty() || v.text[0] != '#') return I32(v, "parent");
    const auto it = src_.labels.find(std::string_view(v.text).substr(1));
    if (it == src_.labels.end()) Fail(v, "no track is labelled " + v.text);
    return static_cast<int32_t>(it->second);
  }

  // Starts from the initial values, then sets the given keys in key order.
  FilmTrackRecord Track(const TrackSource& src) {
    FilmTrackRecord t = InitialFilmTrack(src.type, film_);
    const std::string typeName(FilmTrackTypeName(src.type));
    for (const auto& [key, v] : src.pairs) {
      if (SpecialKey(key, v, src.type, t)) continue;
      const FilmField* f = FieldNamed(src.type, key);
      if (!f) Fail(v, "a " + typeName + " track has no key '" + key + "'");
      Gate(v, key, f->StoredIn(film_.version), GateText(*f));
      SetField(*f, t, v);
    }
    // Fields with sameAs that were left out copy their partner only after every given value is
    // set, so a given partner's value is used whatever the map order.
    for (const FilmField& f : FilmFieldsOf(src.type)) {
      if (f.sameAs.empty() || src.pairs.count(f.key)) continue;
      CopyField(f.ref, FieldNamed(src.type, f.sameAs)->ref, t);
    }
    return t;
  }

  const std::string& shown_;
  Source src_;
  FilmFile film_;
};

}  // namespace

std::string DecompileFilm(const FilmFile& film) {
  // Only tracks that some other track names as parent get labels.
  std::vector<bool> labelled(film.tracks.size(), false);
  for (const FilmTrackRecord& t : film.tracks)
    if (t.parent >= 0 && static_cast<size_t>(t.parent) < film.tracks.size())
      labelled[static_cast<size_t>(t.parent)] = true;
  std::string s = FilmLine(film);
  for (size_t i = 0; i < film.tracks.size(); ++i)
    s += TrackLines(film, i, labelled[i]);
  // Written last as a non-indented line, which the parser assigns to the film even after track
  // lines.
  if (!film.trailing.empty()) s += "trailing=" + HexOf(film.trailing) + "\n";
  return s;
}

FilmFile ParseFilmSource(std::string_view text, const std::string& shown) {
  Parser parser(shown);
  int number = 0;
  size_t pos = 0;
  // The loop stops at the end of the text, so a final newline adds no empty line; one trailing \r
  // per line is dropped.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    parser.Line(line, number);
  }
  return Builder(shown, parser.Take(std::max(number, 1))).Build();
}

Bytes CompileFilmSource(std::string_view text, const std::string& shown) {
  return WriteFilmFile(ParseFilmSource(text, shown));
}

std::string_view FilmExtension(FilmKind kind) {
  return kind == FilmKind::kMotion ? ".kmt" : ".kcm";
}

}  // namespace kova::authoring
