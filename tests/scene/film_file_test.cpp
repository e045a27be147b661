// Cinema and motion files as stored: the layout of every version, the version conversions, the
// refusal of damaged files and byte-for-byte writing back.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "scene/film_file.h"
#include "scene/film_samples.h"

namespace kova {
namespace {

using namespace test;

// Offsets are where reading found the tracks; a film built in memory has none.
FilmFile WithoutOffsets(FilmFile f) {
  for (FilmTrackRecord& t : f.tracks)
    t.offset = 0;
  return f;
}

FilmFile ReadBack(const FilmFile& f) {
  return WithoutOffsets(ReadFilmFile(WriteFilmFile(f), "f.kcm"));
}

TEST(FilmFile, TrackBodiesHaveTheSizeOfTheirVersion) {
  struct Case {
    int32_t version;
    size_t header;
    size_t sizes[kTrackTypeCount];  // picture text box transition sound tile particle fire
  };
  const Case cases[] = {
      {100, 29, {91, 109, 93, 28, 49, 133, 210, 133}},
      {101, 29, {125, 143, 127, 41, 49, 201, 210, 133}},
      {102, 30, {125, 143, 127, 41, 49, 201, 210, 133}},
      {103, 30, {125, 144, 127, 41, 49, 201, 210, 133}},
      {104, 38, {125, 144, 127, 41, 49, 201, 210, 133}},
      {105, 38, {142, 161, 127, 41, 49, 218, 210, 133}},
      {106, 42, {142, 161, 127, 41, 49, 218, 210, 133}},
      {107, 42, {142, 161, 127, 41, 49, 218, 210, 133}},
      {108, 42, {142, 161, 127, 41, 49, 218, 210, 133}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const Bytes data = WriteFilmFile(OneOfEach(c.version));
    const FilmFile f = ReadFilmFile(data, "f.kcm");
    ASSERT_EQ(f.tracks.size(), size_t{kTrackTypeCount});
    EXPECT_EQ(f.tracks[0].offset, c.header);
    for (size_t i = 0; i < f.tracks.size(); ++i) {
      const size_t next = i + 1 < f.tracks.size() ? f.tracks[i + 1].offset : data.size();
      EXPECT_EQ(next - f.tracks[i].offset - 1, c.sizes[i]) << "track type " << i;
      EXPECT_EQ(f.tracks[i].Type(), kAllTypes[i]);
    }
    EXPECT_TRUE(f.trailing.empty());
  }
}

// A hand-made version 107 file: every field at its place, read as stored.
TEST(FilmFile, ReadsAHandMadeFileFieldByField) {
  ByteWriter w;
  w.Raw("KovaMotion107");
  w.I32(320);
  w.I32(240);
  w.I32(-1);
  w.U8(1);  // relative
  w.I32(-5);
  w.I32(6);    // base point
  w.I32(25);   // loop start
  w.I32(2);    // tracks
  w.U8(0x84);  // a sound track with the ignored top bit
  for (int32_t v : {1, 30, 0, 15, 8, 3}) {
    w.I32(v);  // parent, length, reserved, start, loop length, priority
  }
  w.Raw("\x01\x00\x01", 3);  // flips and back screen
  w.I32(5);
  w.Raw("a.wav");
  for (int32_t v : {0, -10000, -20, 20})
    w.I32(v);
  w.U8(1);
  w.U8(2);
  w.U8(3);  // a transition
  for (int32_t v : {-1, 12, 0x04030201, 0, 0, 0})
    w.I32(v);
  w.Raw("\x00\x00\x00", 3);
  w.U8(9);   // kind
  w.I32(0);  // no file name: no bytes follow
  w.I32(4);
  w.I32(5);
  w.U8(1);
  w.Raw("xy");  // after the last track

  const FilmFile f = ReadFilmFile(w.Data(), "m.kmt");
  EXPECT_EQ(f.kind, FilmKind::kMotion);
  EXPECT_EQ(f.version, 107);
  EXPECT_EQ(f.width, 320);
  EXPECT_EQ(f.relative, 1);
  EXPECT_EQ(f.basePoint, (Point{-5, 6}));
  EXPECT_EQ(f.loopStart, 25);
  EXPECT_EQ(f.LoopStartFrames(), 25);
  ASSERT_EQ(f.tracks.size(), 2u);
  const FilmTrackRecord& s = f.tracks[0];
  EXPECT_EQ(s.offset, 42u);
  EXPECT_EQ(s.typeByte, 0x84);
  EXPECT_EQ(s.Type(), TrackType::kSound);
  EXPECT_EQ(s.parent, 1);
  EXPECT_EQ(s.length, 30);
  EXPECT_EQ(s.start, 15);
  EXPECT_EQ(s.loopLength, 8);
  EXPECT_EQ(s.priority, 3);
  EXPECT_EQ(s.flipH, 1);
  EXPECT_EQ(s.backScreen, 1);
  EXPECT_EQ(s.source, "a.wav");
  // Stored as the old scale; converted on use.
  EXPECT_EQ(s.startVolume, 0);
  EXPECT_EQ(s.endVolume, -10000);
  EXPECT_EQ(f.Volume(s.startVolume), 1000);
  EXPECT_EQ(f.Volume(s.endVolume), 0);
  EXPECT_EQ(s.startBalance, -20);
  EXPECT_EQ(s.balanceMode, 2);
  const FilmTrackRecord& tr = f.tracks[1];
  EXPECT_EQ(tr.Type(), TrackType::kTransition);
  EXPECT_EQ(tr.reserved, (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(tr.kind, 9);
  EXPECT_EQ(tr.fileName, "");
  EXPECT_EQ(tr.param0, 4);
  EXPECT_EQ(tr.param1, 5);
  EXPECT_EQ(tr.reverse, 1);
  EXPECT_EQ(f.trailing, (Bytes{'x', 'y'}));
  EXPECT_EQ(WriteFilmFile(f), w.Data());
}

TEST(FilmFile, VersionGates) {
  // 106: times stored as read, doubled by the conversions; 107 keeps them.
  for (int32_t version : {106, 107}) {
    FilmFile f = OneOfEach(version);
    f.loopStart = 7;
    f.tracks[0].start = 10;
    f.tracks[0].length = 20;
    f.tracks[0].loopLength = 5;
    const FilmFile r = ReadBack(f);
    const int32_t k = version == 106 ? 2 : 1;
    EXPECT_EQ(r.loopStart, 7);
    EXPECT_EQ(r.tracks[0].start, 10);
    EXPECT_EQ(r.LoopStartFrames(), 7 * k);
    EXPECT_EQ(r.StartFrames(r.tracks[0]), 10 * k);
    EXPECT_EQ(r.LengthFrames(r.tracks[0]), 20 * k);
    EXPECT_EQ(r.LoopLengthFrames(r.tracks[0]), 5 * k);
  }
  // Doubling wraps as 32-bit arithmetic does.
  FilmFile big = OneOfEach(106);
  big.tracks[0].start = INT32_MAX;
  EXPECT_EQ(big.StartFrames(big.tracks[0]), -2);

  // 105 has no LoopStart; 100 no Relative, BasePoint, clips or transition fields but Kind.
  FilmFile f105 = OneOfEach(105);
  f105.loopStart = 7;
  EXPECT_EQ(ReadBack(f105).loopStart, 0);
  FilmFile f100 = Rich(100);
  f100.relative = 1;
  f100.basePoint = {3, 4};
  f100.tracks[0].image.clip = Clip(1);
  f100.tracks[2].rect.clip = Clip(3);
  f100.tracks[3].fileName = "x";
  f100.tracks[3].param0 = 9;
  const FilmFile r100 = ReadBack(f100);
  EXPECT_EQ(r100.relative, 0);
  EXPECT_EQ(r100.basePoint, Point{});
  EXPECT_EQ(r100.tracks[0].image.clip, FilmClip{});
  EXPECT_EQ(r100.tracks[2].rect.clip, FilmClip{});
  EXPECT_EQ(r100.tracks[3].kind, 5);
  EXPECT_EQ(r100.tracks[3].fileName, "");
  EXPECT_EQ(r100.tracks[3].param0, 0);
  EXPECT_EQ(r100.tracks[6].rect.clip, Clip(27));  // particles always store theirs
  EXPECT_EQ(r100.tracks[7].rect.clip, Clip(28));

  // 102 text: LineSpace bytes skipped (kept apart), no HAlign; 103 reads both.
  for (int32_t version : {102, 103}) {
    FilmFile f = OneOfEach(version);
    FilmTrackRecord& t = f.tracks[1];
    t.lineSpace = 5;
    t.lineSpaceRaw = 77;
    t.hAlign = 2;
    const FilmTrackRecord r = ReadBack(f).tracks[1];
    EXPECT_EQ(r.lineSpace, version == 102 ? 0 : 5);
    EXPECT_EQ(r.lineSpaceRaw, version == 102 ? 77 : 0);
    EXPECT_EQ(r.hAlign, version == 102 ? 0 : 2);
  }

  // 107 volumes are the old scale; 108 ones are not.
  EXPECT_EQ(OneOfEach(107).Volume(0), 1000);
  EXPECT_EQ(OneOfEach(107).Volume(-10000), 0);
  EXPECT_EQ(OneOfEach(107).Volume(-5), 1000);  // div truncates
  EXPECT_EQ(OneOfEach(108).Volume(-10000), -10000);

  // Before 105 the ZoomY values are copies of the ZoomX ones.
  for (int32_t version : {104, 105}) {
    FilmFile f = OneOfEach(version);
    f.tracks[0].image.startZoomX = 2.5;
    f.tracks[0].image.endZoomX = 0.5;
    f.tracks[0].image.zoomXMode = 1;
    f.tracks[0].image.startZoomY = 9;
    f.tracks[0].image.endZoomY = 8;
    f.tracks[0].image.zoomYMode = 2;
    const FilmImageBlock b = ReadBack(f).tracks[0].image;
    EXPECT_EQ(b.startZoomY, version == 104 ? 2.5 : 9);
    EXPECT_EQ(b.endZoomY, version == 104 ? 0.5 : 8);
    EXPECT_EQ(b.zoomYMode, version == 104 ? 1 : 2);
  }
}

TEST(FilmFile, TheTileClipAfterItsFieldsReplacesTheFirstCopy) {
  FilmFile f;
  f.tracks.push_back(Track(TrackType::kTile));
  f.tracks[0].tileFirstClip = Clip(100);
  f.tracks[0].image.clip = Clip(200);
  const Bytes data = WriteFilmFile(f);
  const size_t body = 42 + 1;  // after the version 108 film header and the type byte
  auto i32At = [&](size_t at) {
    return static_cast<int32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                data[at + 3] << 24);
  };
  // The first copy sits inside the image block, the second closes the body.
  EXPECT_EQ(i32At(body + 27 + 60), 100);
  EXPECT_EQ(i32At(body + 218 - 34), 200);
  const FilmFile r = ReadFilmFile(data, "t.kcm");
  EXPECT_EQ(r.tracks[0].image.clip, Clip(200));
  EXPECT_EQ(r.tracks[0].tileFirstClip, Clip(100));
  EXPECT_EQ(WriteFilmFile(r), data);
}

TEST(FilmFile, WritesBackEveryVersionByteForByte) {
  for (int32_t version = 95; version <= 112; ++version) {
    SCOPED_TRACE(version);
    const FilmFile f = Rich(version);
    const Bytes data = WriteFilmFile(f);
    const FilmFile r = ReadFilmFile(data, "f.kcm");
    EXPECT_EQ(WithoutOffsets(r), f);
    EXPECT_EQ(WriteFilmFile(r), data);
  }
  EXPECT_TRUE(std::signbit(ReadBack(Rich(108)).tracks[6].endParam3));

  // Odd stored values survive: a set top bit, NaN payloads, infinities.
  FilmFile odd = OneOfEach(108);
  odd.tracks[2].typeByte = 0x82;
  odd.tracks[0].image.startZoomX = std::bit_cast<double>(uint64_t{0x7FF0000000000123});
  odd.tracks[7].fireEndZoomY = -std::numeric_limits<double>::infinity();
  const Bytes data = WriteFilmFile(odd);
  EXPECT_EQ(WriteFilmFile(ReadFilmFile(data, "o.kcm")), data);
  EXPECT_EQ(ReadFilmFile(data, "o.kcm").tracks[2].Type(), TrackType::kBox);
}

TEST(FilmFile, VersionsOutsideTheKnownRangeReadWithTheNearestLayout) {
  const Bytes old = WriteFilmFile(OneOfEach(99));
  const Bytes at100 = WriteFilmFile(OneOfEach(100));
  EXPECT_EQ(old.size(), at100.size());
  EXPECT_EQ(ReadFilmFile(old, "o.kcm").version, 99);
  const Bytes future = WriteFilmFile(OneOfEach(123));
  EXPECT_EQ(future.size(), WriteFilmFile(OneOfEach(108)).size());
  EXPECT_EQ(ReadFilmFile(future, "f.kcm").tracks.size(), size_t{kTrackTypeCount});
  FilmFile four = OneOfEach(108);
  four.version = 1000;
  EXPECT_THROW(WriteFilmFile(four), Error);
}

TEST(FilmFile, EveryPrefixOfAFilmIsRefused) {
  for (int32_t version : {100, 108}) {
    const Bytes data = WriteFilmFile(Rich(version));
    for (size_t n = 0; n < data.size() - Rich(version).trailing.size(); ++n) {
      const Bytes cut(data.begin(), data.begin() + static_cast<ptrdiff_t>(n));
      EXPECT_THROW(ReadFilmFile(cut, "cut.kcm"), FormatError) << version << " " << n;
    }
  }
}

// Where the fault is, and the offset the error names.
struct Damage {
  const char* what;
  Bytes data;
  uint64_t offset;
  const char* message;
};

Bytes Patched(Bytes data, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes)
    data[at++] = b;
  return data;
}

TEST(FilmFile, DamagedFilesNameTheOffsetOfTheFault) {
  FilmFile named = OneOfEach(108);
  named.tracks[0].source = "abc";
  const Bytes good = WriteFilmFile(named);
  const size_t count = 38;                  // the track count at 108
  const size_t source = 42 + 1 + 27 + 111;  // the picture's source length
  Bytes big = good;
  big.resize(good.size() + 1000);  // room, though not for the count below
  const Damage cases[] = {
      {"wrong magic", Patched(good, 4, {'P'}), 0, "neither a cinema nor a motion"},
      {"short magic", Bytes{'K', 'o', 'v'}, 0, "passes the end"},
      {"version not digits", Patched(good, 10, {'1', 'x', '8'}), 10, "not three digits"},
      {"negative count", Patched(good, count, {0xFF, 0xFF, 0xFF, 0xFF}), count, "negative"},
      {"count past the bytes", Patched(big, count, {0x00, 0x00, 0x01, 0x00}), count, "exceeds"},
      {"negative string", Patched(good, source, {0xFE, 0xFF, 0xFF, 0xFF}), source, "negative"},
      {"string past the end", Patched(good, source, {0x00, 0x10, 0x00, 0x00}), source,
       "passes the end"},
      {"type 8", Patched(good, 42, {8}), 42, "track type 8"},
      {"type 127", Patched(good, 42, {127}), 42, "track type 127"},
      {"type 0x88", Patched(good, 42, {0x88}), 42, "track type 8"},
      {"type 0xFF", Patched(good, 42, {0xFF}), 42, "track type 127"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadFilmFile(c.data, "bad.kcm");
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.File(), "bad.kcm");
      EXPECT_EQ(e.Offset(), c.offset);
      EXPECT_NE(e.What().find(c.message), std::string::npos) << e.What();
    }
  }
  // The top bit alone is not damage.
  EXPECT_EQ(ReadFilmFile(Patched(good, 42, {0x80}), "ok.kcm").tracks[0].Type(),
            TrackType::kPicture);
}

TEST(FilmFile, ParentsOutsideTheListAndCyclesAreNone) {
  struct Case {
    const char* what;
    std::vector<int32_t> stored;
    std::vector<int32_t> resolved;
  };
  const Case cases[] = {
      {"chain", {-1, 0, 1}, {-1, 0, 1}},
      {"outside", {3, -2, 99}, {-1, -1, -1}},
      {"self", {0, 0}, {-1, 0}},
      {"cycle", {1, 2, 0}, {1, 2, -1}},
      {"cycle reached from outside it", {1, 2, 1}, {1, 2, -1}},
      {"two", {1, 0, 3, 2}, {1, -1, 3, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilmFile f;
    for (int32_t p : c.stored) {
      f.tracks.push_back(Track(TrackType::kBox));
      f.tracks.back().parent = p;
    }
    EXPECT_EQ(ResolveFilmParents(f), c.resolved);
  }
}

TEST(FilmFile, AbsoluteStartsFollowParentsInFrames) {
  FilmFile f = OneOfEach(106);
  f.tracks.resize(3);
  f.tracks[0].start = 5;
  f.tracks[0].length = 10;
  f.tracks[1].parent = 2;  // its parent comes later in the list
  f.tracks[1].start = 15;
  f.tracks[1].length = 30;
  f.tracks[2].parent = 0;
  f.tracks[2].start = 10;
  const auto starts = FilmAbsoluteStarts(f, ResolveFilmParents(f));
  EXPECT_EQ(starts, (std::vector<int64_t>{10, 60, 30}));  // 2 * 15 after 2 * 5 + 2 * 10
  EXPECT_EQ(FilmTotalFrames(f, starts), 120);
  EXPECT_EQ(FilmTotalFrames(FilmFile{}, {}), 0);

  // A long chain, each parent later in the list, is walked without recursion.
  FilmFile chain;
  chain.tracks.assign(100000, Track(TrackType::kBox));
  for (size_t i = 0; i < chain.tracks.size(); ++i) {
    chain.tracks[i].parent = static_cast<int32_t>(i) + 1;  // the last one's is outside
    chain.tracks[i].start = 1;
  }
  const auto deep = FilmAbsoluteStarts(chain, ResolveFilmParents(chain));
  EXPECT_EQ(deep.front(), 100000);
  EXPECT_EQ(deep.back(), 1);
}

TEST(FilmFile, RelativeNames) {
  struct Case {
    const char* film;
    const char* name;
    bool transition;
    const char* expected;
  };
  const Case cases[] = {
      {"data\\film\\a.kcm", "pic.vel", false, "data\\film\\pic.vel"},
      {"data\\film\\a.kcm", "..\\pic.vel", false, "DATA\\pic.vel"},
      {"c:\\data\\film\\a.kcm", "..\\..\\pic.vel", false, "C:\\pic.vel"},
      {"data\\film\\a.kcm", "..\\..\\..\\..\\pic.vel", false, "pic.vel"},
      {"\\\\srv\\share\\a.kcm", "..\\..\\x.vel", false, "x.vel"},
      {"data\\a.kcm", "\\abs\\pic.vel", false, "\\abs\\pic.vel"},
      {"data\\a.kcm", "C:pic.vel", false, "C:pic.vel"},
      {"data\\a.kcm", "p", false, "p"},
      {"data\\a.kcm", "", false, ""},
      {"data\\a.kcm", "..\\rule.vel", true, "data\\..\\rule.vel"},
      {"data\\a.kcm", "r", true, "data\\r"},
      {"data\\a.kcm", "\\rule.vel", true, "\\rule.vel"},
      {"a.kcm", "pic.vel", false, "pic.vel"},
      {"a.kcm", "..\\pic.vel", false, "pic.vel"},
      {"a.kcm", "rule.vel", true, "rule.vel"},
      // A '\' that is the second byte of a double-byte character is no delimiter.
      {"\x95\x5c\\a.kcm", "p.vel", false, "\x95\x5c\\p.vel"},
      {"\x95\x5c.kcm", "p.vel", false, "p.vel"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FilmRelativeName(c.film, c.name, c.transition), c.expected)
        << c.film << " + " << c.name;
}

}  // namespace
}  // namespace kova
