// Films for tests: one track of each type, and films whose every stored field differs from its
// initial value.
#pragma once

#include <string>

#include "scene/film_file.h"

namespace kova::test {

// The order fixes indices: OneOfEach puts the track of kAllTypes[i] at index i, so tests can reach
// a type by its index, as tracks[6] for the particle.
inline constexpr TrackType kAllTypes[] = {
    TrackType::kPicture, TrackType::kText, TrackType::kBox,      TrackType::kTransition,
    TrackType::kSound,   TrackType::kTile, TrackType::kParticle, TrackType::kFire};

// Only the type byte is set; every other field keeps its initial value, so a test changes just the
// fields it checks.
inline FilmTrackRecord Track(TrackType type) {
  FilmTrackRecord t;
  t.typeByte = static_cast<uint8_t>(type);
  return t;
}

// One track of each type, empty strings, in type order.
inline FilmFile OneOfEach(int32_t version) {
  FilmFile f;
  f.version = version;
  f.width = 640;
  f.height = 480;
  for (TrackType type : kAllTypes)
    f.tracks.push_back(Track(type));
  return f;
}

// Distinct bases give distinct clips, so a read-back shows which slot a clip came from: Clip(1) is
// {1, 2}, {3, 4}, {5, 6}, {7, 8} with bytes 1 % 3 = 1 and 1 % 5 = 1.
inline FilmClip Clip(int32_t base) {
  return {{base, base + 1},     {base + 2, base + 3},           {base + 4, base + 5},
          {base + 6, base + 7}, static_cast<uint8_t>(base % 3), static_cast<uint8_t>(base % 5)};
}

// Values must equal what reading back yields for the version, since the round-trip test compares
// the read film with this one field by field.
inline void FillImage(FilmTrackRecord& t, int32_t version, int32_t n) {
  FilmImageBlock& b = t.image;
  b.center = {1, 2};
  b.startPos = {3, 4};
  b.endPos = {5, 6};
  b.xMode = 1;
  b.yMode = 2;
  b.startAngle = -90;
  b.endAngle = 360;
  b.startZoomX = 2.5;
  b.endZoomX = 0.25;
  b.zoomXMode = 1;
  b.startAlpha = 200;
  b.endAlpha = -100;
  b.angleMode = 2;
  // Version 100 stores no image clip, so it stays initial there.
  if (version > 100) b.clip = Clip(n);
  // Before 105 the ZoomY values are copies.
  t.image.startZoomY = version >= 105 ? 3.5 : 2.5;
  t.image.endZoomY = version >= 105 ? 0.75 : 0.25;
  t.image.zoomYMode = version >= 105 ? 2 : 1;
}

inline void FillRect(FilmTrackRecord& t, int32_t n) {
  // The clip base n + 20 keeps rect clips apart from image clips; the particle track, n = 7, gets
  // Clip(27), which version 100 still keeps.
  t.rect = {{8, 9}, {10, 11}, 2, 1, 50, 60, 70, 80, Clip(n + 20)};
}

inline void FillText(FilmTrackRecord& t, int32_t version) {
  t.text = "\x82\xa0text";
  t.fontName = "MS Gothic";
  t.antiAlias = 1;
  t.fontHeight = 24;
  // Version 102 keeps the LineSpace bytes apart in lineSpaceRaw and has no HAlign; from 103 on
  // lineSpace and hAlign are read and lineSpaceRaw stays 0.
  t.lineSpace = version >= 103 ? 4 : 0;
  t.lineSpaceRaw = version >= 103 ? 0 : 77;
  t.fontStyle = 3;
  t.fontColor = 0xFF00FF;
  t.hAlign = version >= 103 ? 2 : 0;
}

inline void FillBox(FilmTrackRecord& t, int32_t version, int32_t n) {
  FillRect(t, n);
  if (version <= 100) t.rect.clip = {};
  t.startAlpha = 10;
  t.endAlpha = 250;
  t.startColor = 0x0000FF;
  t.endColor = 0xFF0000;
  t.startBorderWidth = 1;
  t.endBorderWidth = 3;
  t.startBorderColor = 0x00FF00;
  t.endBorderColor = 0x808080;
}

inline void FillTransition(FilmTrackRecord& t, int32_t version) {
  t.kind = 5;
  // Up to version 100 a transition stores only its kind, so the other fields stay initial.
  if (version <= 100) return;
  t.fileName = "rule.vel";
  t.param0 = 7;
  t.param1 = -7;
  t.reverse = 1;
}

inline void FillSound(FilmTrackRecord& t) {
  t.source = "se\\a.wav";
  t.startVolume = -500;
  t.endVolume = 800;
  t.startBalance = -100;
  t.endBalance = 100;
  t.volumeMode = 1;
  t.balanceMode = 2;
}

inline void FillTile(FilmTrackRecord& t, int32_t version, int32_t n) {
  FillImage(t, version, n);
  t.source = "tile.vel";
  t.tileStartWidth = 11;
  t.tileStartHeight = 12;
  t.tileEndWidth = 13;
  t.tileEndHeight = 14;
  t.startScrollX = 1;
  t.startScrollY = 2;
  t.endScrollX = 3;
  t.endScrollY = 4;
  t.scrollXMode = 1;
  t.scrollYMode = 2;
  t.distanceX = 5;
  t.distanceY = 6;
  // Clip(40) differs from the image clip Clip(6) of the tile at index 5, so the two clip copies in
  // the tile body can be told apart.
  if (version > 100) t.tileFirstClip = Clip(40);
}

inline void FillParticle(FilmTrackRecord& t, int32_t n) {
  FillRect(t, n);
  t.source = "spark.vel";
  t.partMotion = 1;
  t.warmUp = 500;
  t.startInterval = 50;
  t.endInterval = 150;
  t.startIntervalSpread = 5;
  t.endIntervalSpread = 6;
  t.startX = 1;
  t.startY = 2;
  t.endX = 3;
  t.endY = 4;
  t.startXSpread = 7;
  t.startYSpread = 8;
  t.endXSpread = 9;
  t.endYSpread = 10;
  t.xBaseMode = 1;
  t.yBaseMode = 2;
  t.startParam1 = 0.5;
  t.startParam2 = -1.5;
  // 1e300 and the -0.0 below check that large values and the sign of zero survive the double round
  // trip.
  t.startParam3 = 1e300;
  t.endParam1 = 2;
  t.endParam2 = 3;
  t.endParam3 = -0.0;
  t.startAlpha = 20;
  t.endAlpha = 30;
}

inline void FillFire(FilmTrackRecord& t, int32_t n) {
  FillRect(t, n);
  t.fireStartZoomX = 1;
  t.fireStartZoomY = 2;
  t.fireEndZoomX = 3;
  t.fireEndZoomY = 5;
  t.fireZoomXMode = 1;
  t.fireZoomYMode = 2;
  t.power = 42;
}

// Every field a version stores, of every type, set to something other than its initial value.
inline FilmFile Rich(int32_t version) {
  // Header fields are set only for versions that store them: Relative above 101, BasePoint above
  // 103, LoopStart above 105.
  FilmFile f = OneOfEach(version);
  f.kind = FilmKind::kMotion;
  f.backgroundColor = 0x123456;
  if (version > 101) f.relative = 1;
  if (version > 103) f.basePoint = {-7, 9};
  if (version > 105) f.loopStart = 33;
  f.trailing = {1, 2, 3};
  int32_t n = 1;
  for (FilmTrackRecord& t : f.tracks) {
    // n runs 1 to 8 as the track index + 1, so parents are 0, 1, -1, 0, 1, -1, 0, 1: track 0 names
    // itself and others name later tracks, all kept as stored, not resolved.
    t.parent = n % 3 - 1;
    t.length = 10 * n;
    t.reserved = {1, 0, 0, static_cast<uint8_t>(n)};
    t.start = n;
    t.loopLength = n + 2;
    t.priority = -n;
    t.flipH = 1;
    t.backScreen = static_cast<uint8_t>(n % 2);
    switch (t.Type()) {
      case TrackType::kPicture:
        FillImage(t, version, n);
        t.source = "pic\\a.vel";
        break;
      case TrackType::kText:
        FillImage(t, version, n);
        FillText(t, version);
        break;
      case TrackType::kBox:
        FillBox(t, version, n);
        break;
      case TrackType::kTransition:
        FillTransition(t, version);
        break;
      case TrackType::kSound:
        FillSound(t);
        break;
      case TrackType::kTile:
        FillTile(t, version, n);
        break;
      case TrackType::kParticle:
        FillParticle(t, n);
        break;
      case TrackType::kFire:
        FillFire(t, n);
        break;
    }
    ++n;
  }
  return f;
}

}  // namespace kova::test
