// The text form of films: decompiling any film the reader accepts and compiling it back gives
// the same bytes; hand-written sources take initial values, labels and errors with lines.
#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "authoring/film_fields.h"
#include "authoring/film_source.h"
#include "authoring/source_syntax.h"
#include "scene/film_samples.h"

namespace kova {
namespace {

using authoring::CompileFilmSource;
using authoring::DecompileFilm;
using authoring::ParseFilmSource;

// Decompiles the bytes and compiles them back.
Bytes Again(const Bytes& data) {
  // Bytes to FilmFile to source text and back to bytes; the test then compares these with the
  // input byte for byte.
  const std::string source = DecompileFilm(ReadFilmFile(data, "f.kcm"));
  return CompileFilmSource(source, "f.kfs");
}

// Each key of each track type set to its own value (in the source form's value kinds), so a key
// that went to the wrong field or was lost shows.
FilmFile EveryKeySet(int32_t version) {
  // Starts from a film with one track of each type at the given version.
  FilmFile f = test::OneOfEach(version);
  // n starts at 3 and rises once per stored field, so every field of every track gets a different
  // value.
  int32_t n = 3;
  for (FilmTrackRecord& t : f.tracks) {
    for (const authoring::FilmField& field : authoring::FilmFieldsOf(t.Type())) {
      // Fields the version does not store are left alone, since the writer would drop them and the
      // film would no longer match itself.
      if (!field.StoredIn(version)) continue;
      ++n;
      struct Set {
        FilmTrackRecord& t;
        int32_t n;
        // Each value kind turns n into a value of its own form: for n = 4, an integer field gets
        // 3993, a byte 4, a double 0.6, a point (4, -4) and a text "s4".
        void operator()(authoring::FilmI32 r) const { r(t) = n * 1000 - 7; }
        void operator()(authoring::FilmU8 r) const { r(t) = static_cast<uint8_t>(n); }
        void operator()(authoring::FilmF64 r) const { r(t) = n / 8.0 + 0.1; }
        void operator()(authoring::FilmPoint r) const { r(t) = {n, -n}; }
        void operator()(authoring::FilmText r) const { r(t) = "s" + std::to_string(n); }
      };
      // std::visit picks the operator matching the kind of reference the field holds.
      std::visit(Set{t, n}, field.ref);
    }
  }
  // Values the reader gives for what the version does not store.
  return ReadFilmFile(WriteFilmFile(f), "f.kcm");
}

TEST(FilmSource, DecompiledFilmsCompileToTheSameBytes) {
  // Every version from 98 to 110, each with three films: one of each type, the rich one and the
  // one with every key set.
  for (int32_t version = 98; version <= 110; ++version) {
    SCOPED_TRACE(version);
    for (const FilmFile& f :
         {test::OneOfEach(version), test::Rich(version), EveryKeySet(version)}) {
      const Bytes data = WriteFilmFile(f);
      EXPECT_EQ(Again(data), data) << DecompileFilm(ReadFilmFile(data, "f.kcm"));
    }
  }
}

TEST(FilmSource, OddStoredValuesSurvive) {
  struct Case {
    const char* what;
    int32_t version;
    void (*change)(FilmFile&);
  };
  // Each case takes the rich film at one version and changes one stored value that ordinary values
  // would not exercise.
  const Case cases[] = {
      {"type byte top bit", 108, [](FilmFile& f) { f.tracks[2].typeByte = 0x82; }},
      {"reserved bytes", 108,
       [](FilmFile& f) {
         // Nonzero reserved bytes must survive rather than being written back as zeros.
         f.tracks[4].reserved = {0, 0xFF, 0, 7};
       }},
      {"skipped line space", 102, [](FilmFile& f) { f.tracks[1].lineSpaceRaw = -12345; }},
      {"first tile clip", 108, [](FilmFile& f) { f.tracks[5].tileFirstClip = test::Clip(77); }},
      {"first tile clip partly the same", 104,
       [](FilmFile& f) {
         // The first clip shares the image clip's start but not its end size, so only part of it
         // matches the second clip.
         f.tracks[5].image.clip = test::Clip(5);
         f.tracks[5].tileFirstClip = test::Clip(5);
         f.tracks[5].tileFirstClip.endSize = {1, 1};
       }},
      {"NaN and infinities", 108,
       [](FilmFile& f) {
         // The exact bits of this NaN must come back; the byte comparison catches a change that
         // comparing doubles would not.
         f.tracks[0].image.startZoomX = std::bit_cast<double>(uint64_t{0xFFF8000000000001});
         f.tracks[6].endParam2 = std::numeric_limits<double>::infinity();
         f.tracks[7].fireStartZoomY = -std::numeric_limits<double>::infinity();
         // Negative zero has different bytes from 0.0 and must keep its sign.
         f.tracks[7].fireEndZoomY = -0.0;
         f.tracks[6].startParam1 = std::numeric_limits<double>::denorm_min();
         f.tracks[6].startParam2 = std::numeric_limits<double>::max();
       }},
      {"trailing bytes", 106,
       [](FilmFile& f) {
         // Bytes after the last track are kept as they are.
         f.trailing = {0, 0xFF, 'K', 'o'};
       }},
      {"parents outside the list and cycles", 108,
       [](FilmFile& f) {
         // Parent indexes that are past the list, negative, pointing at the track itself (2) or
         // forming a cycle (3 and 4) must all survive unchanged.
         f.tracks[0].parent = 99;
         f.tracks[1].parent = -5;
         f.tracks[2].parent = 2;
         f.tracks[3].parent = 4;
         f.tracks[4].parent = 3;
         f.tracks[5].parent = INT32_MIN;
       }},
      {"bytes that are no text", 108,
       [](FilmFile& f) {
         // The length 6 keeps the embedded NUL byte and the bytes after it in the string.
         f.tracks[0].source = std::string("\xFF\x00\x82\"\\\n", 6);
         f.tracks[1].text = "\x82\xa0\x81";  // a cut double-byte character at the end
         f.tracks[3].fileName = "\t\r";
       }},
      {"extreme integers", 107,
       [](FilmFile& f) {
         // The extremes of int32 must survive in film fields and in track fields.
         f.width = INT32_MIN;
         f.backgroundColor = INT32_MAX;
         f.tracks[1].fontColor = -2;
         f.tracks[2].startColor = 0x7FFFFFFF;
         f.tracks[4].startVolume = INT32_MIN;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilmFile f = test::Rich(c.version);
    c.change(f);
    const Bytes data = WriteFilmFile(f);
    EXPECT_EQ(Again(data), data) << DecompileFilm(ReadFilmFile(data, "f.kcm"));
  }
}

TEST(FilmSource, HandWrittenSourceTakesInitialValuesAndLabels) {
  const std::string source =
      "# the opening\n"
      "film motion version=108 width=640 height=480 relative=1\n"
      "\n"
      "track picture #bg\n"
      "  length=60 source=\"bg.vel\"\n"
      "  end_pos=100,-20\n"
      "  start_zoom_x=1.5\n"
      "track box\n"
      "\tparent=#caption\n"
      "track text #caption\n"
      "  font_color=0xFF0000\n"
      "  text=\"こんにちは\\n\"\n"
      "  parent=#bg\n"
      "track particle\n"
      "track fire\n"
      "track tile\n"
      "  start_clip_size=10,12\n"
      "  first_clip_x_mode=2\n"
      "track sound\n"
      "  end_volume=0\n"
      "trailing=0a0b\n";
  // Parses without compiling, so the defaults for keys not given can be checked.
  const FilmFile f = ParseFilmSource(source, "intro.kfs");
  EXPECT_EQ(f.kind, FilmKind::kMotion);
  EXPECT_EQ(f.relative, 1);
  // The background colour is not given, so it takes the default of -1.
  EXPECT_EQ(f.backgroundColor, -1);
  ASSERT_EQ(f.tracks.size(), 7u);
  EXPECT_EQ(f.tracks[0].length, 60);
  EXPECT_EQ(f.tracks[0].source, "bg.vel");
  EXPECT_EQ(f.tracks[0].image.endPos, (Point{100, -20}));
  EXPECT_EQ(f.tracks[0].image.startZoomX, 1.5);
  // start_zoom_y is not given and defaults to 1.0, while start_zoom_x takes 1.5.
  EXPECT_EQ(f.tracks[0].image.startZoomY, 1.0);
  EXPECT_EQ(f.tracks[1].parent, 2);  // a label defined further down
  // A box track without keys gets length 1 and a start width of 100.
  EXPECT_EQ(f.tracks[1].length, 1);
  EXPECT_EQ(f.tracks[1].rect.startWidth, 100);
  // A text track defaults to length 5, and #bg resolves to track index 0.
  EXPECT_EQ(f.tracks[2].length, 5);
  EXPECT_EQ(f.tracks[2].parent, 0);
  EXPECT_EQ(f.tracks[2].fontColor, 0xFF0000);
  // The UTF-8 text is stored in the film's byte encoding, and the \n escape becomes a real newline
  // byte.
  EXPECT_EQ(f.tracks[2].text, "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\n");
  EXPECT_EQ(f.tracks[3].rect.startWidth, 640);  // particles: the film's size
  EXPECT_EQ(f.tracks[3].rect.endHeight, 480);
  EXPECT_EQ(f.tracks[4].rect.startWidth, 160);  // fire: a quarter of the width, 30 high
  EXPECT_EQ(f.tracks[4].rect.endHeight, 30);
  // The tile's first clip copy follows the second where not given.
  EXPECT_EQ(f.tracks[5].image.clip.startSize, (Point{10, 12}));
  EXPECT_EQ(f.tracks[5].tileFirstClip.startSize, (Point{10, 12}));
  EXPECT_EQ(f.tracks[5].tileFirstClip.xMode, 2);
  EXPECT_EQ(f.tracks[5].image.clip.xMode, 0);
  // A sound track's start volume defaults to 1000; end_volume=0 overrides only the end.
  EXPECT_EQ(f.tracks[6].startVolume, 1000);
  EXPECT_EQ(f.tracks[6].endVolume, 0);
  // trailing= takes hex, two digits per byte.
  EXPECT_EQ(f.trailing, (Bytes{0x0a, 0x0b}));

  // Compile, decompile, compile: the same bytes; the decompiled source is the short form.
  const Bytes data = CompileFilmSource(source, "intro.kfs");
  EXPECT_EQ(Again(data), data);
  const std::string back = DecompileFilm(ReadFilmFile(data, "intro.kmt"));
  EXPECT_NE(back.find("film motion version=108 width=640 height=480 relative=1\n"),
            std::string::npos)
      << back;
  EXPECT_NE(back.find("track text #t2\n"), std::string::npos) << back;
  EXPECT_NE(back.find("  parent=#t2\n"), std::string::npos) << back;
  EXPECT_NE(back.find("  font_color=0xFF0000\n"), std::string::npos) << back;
  EXPECT_NE(back.find("  first_clip_x_mode=2\n"), std::string::npos) << back;
  // The first clip equals the second, so the short form writes no key for it.
  EXPECT_EQ(back.find("first_start_clip_size"), std::string::npos) << back;
  // The fire track has only default values, so its line is followed directly by the next track
  // line.
  EXPECT_EQ(back.find("track fire\ntrack"), back.find("track fire\n")) << back;

  // The order of keys does not matter.
  const std::string reordered =
      "film cinema version=104\ntrack picture\n  source=\"a\" length=3\n"
      "track picture\n  length=3\n  source=\"a\"\n";
  const FilmFile r = ParseFilmSource(reordered, "r.kfs");
  // Keys may also share a line separated by spaces; both tracks parse to the same record.
  EXPECT_EQ(r.tracks[0], r.tracks[1]);
}

TEST(FilmSource, ErrorsNameTheLine) {
  struct Case {
    const char* what;
    const char* text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"no film line", "track picture\n", 1, "the first line"},
      {"empty", "", 1, "'film cinema' or 'film motion'"},
      {"no version", "film cinema width=3\n", 1, "version=N"},
      {"bad kind", "film movie version=108\n", 1, "'cinema' or 'motion'"},
      {"version of four digits", "film cinema version=1000\n", 1, "from 0 to 999"},
      {"two film lines", "film cinema version=108\nfilm cinema version=108\n", 2, "one 'film'"},
      {"unknown film key", "film cinema version=108\nspeed=3\n", 2, "unknown film key"},
      {"film key gated", "film cinema version=105\nloop_start=3\n", 2, "from 106 on"},
      {"track key outside a track", "film cinema version=108\n  length=3\n", 2, "belongs to"},
      {"unknown type", "film cinema version=108\ntrack movie\n", 2, "unknown track type"},
      {"unknown key", "film cinema version=108\ntrack box\n  colour=3\n", 3, "no key 'colour'"},
      {"key of another type", "film cinema version=108\ntrack picture\n\n  kind=3\n", 4,
       "a picture track has no key 'kind'"},
      {"key given twice", "film cinema version=108\ntrack box\n  length=1\n  length=2\n", 4,
       "given twice"},
      {"key before its version", "film cinema version=102\ntrack text\n  h_align=1\n", 3,
       "from 103 on"},
      {"key after its version", "film cinema version=103\ntrack text\n  line_space_raw=1\n", 3,
       "up to 102"},
      {"clip at 100", "film cinema version=100\ntrack box\n  clip_x_mode=1\n", 3, "from 101"},
      {"unknown label", "film cinema version=108\ntrack box\n  parent=#nope\n", 3, "#nope"},
      {"label twice", "film cinema version=108\ntrack box #a\ntrack box #a\n", 3, "already used"},
      {"type of another track", "film cinema version=108\ntrack box\n  type=0x81\n", 3,
       "not a box track"},
      {"reserved size", "film cinema version=108\ntrack box\n  reserved=0102\n", 3, "4 bytes"},
      {"integer out of range", "film cinema version=108\ntrack box\n  x_mode=256\n", 3,
       "from 0 to 255"},
      {"not a point", "film cinema version=108\ntrack box\n  start_pos=3\n", 3, "x,y"},
      {"not a number", "film cinema version=108\ntrack fire\n  start_zoom_x=big\n", 3,
       "takes a number"},
      {"bare infinity", "film cinema version=108\ntrack fire\n  start_zoom_x=inf\n", 3, "f64:HEX"},
      {"short f64", "film cinema version=108\ntrack fire\n  start_zoom_x=f64:7ff\n", 3,
       "16 hex digits"},
      {"unquoted string", "film cinema version=108\ntrack picture\n  source=a.vel\n", 3,
       "quoted string"},
      {"unterminated string", "film cinema version=108\ntrack picture\n  source=\"a\n", 3,
       "unterminated"},
      {"no key", "film cinema version=108\ntrack picture\n  =3\n", 3, "key=value"},
      {"bad trailing hex", "film cinema version=108\ntrailing=0g\n", 2, "trailing"},
      {"junk after a label", "film cinema version=108\ntrack box #a b\n", 2, "unexpected"},
  };
  // Every case must throw SourceError with the file name passed in, the line of the bad text and
  // the expected phrase in the message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ParseFilmSource(c.text, "e.kfs");
      ADD_FAILURE() << "accepted";
    } catch (const authoring::SourceError& e) {
      EXPECT_EQ(e.File(), "e.kfs");
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_NE(e.What().find(c.message), std::string::npos) << e.What();
    }
  }
}

}  // namespace
}  // namespace kova
