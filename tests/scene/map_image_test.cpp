// Map images over a scene of their own: selection by pointer and keys, choosing, closing,
// drawing the hover picture inside the selected region, and their saved records.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "gfx/vel.h"
#include "gfx/vell_collection.h"
#include "scene/box.h"
#include "scene/map_image.h"
#include "scene/services.h"
#include "scene/test_scene.h"

namespace kova {
namespace {

// Fill colours as integers. Drawn pixels are compared with the top byte masked off.
constexpr int32_t kBlue = 0x0000FF, kGreen = 0x00FF00, kRed = 0xFF0000;
constexpr int32_t kLeft = 10, kTop = 5;  // where the map image lies on the screen

// Builds a picture file with one `w` × `h` frame per colour, each filled solid and shown for
// `delay` ms.
Bytes VelOf(int32_t w, int32_t h, std::vector<int32_t> colours, int32_t delay = 100) {
  TVellFrameList list;
  for (int32_t c : colours) {
    TVellFrame& f = list.AddFrame();
    f.picture.SetSize(w, h, 24);
    f.picture.FillRect(f.picture.Bounds(), static_cast<uint32_t>(c));
    f.delay = delay;
  }
  return list.SaveToBytes(0, 70);
}

// Over a 40 x 30 picture: a rectangle, an ellipse, a pentagram (its centre is inside only by
// the non-zero winding rule) and a rectangle overlapping the first one.
std::vector<MapRegion> Regions() {
  // The points run in star order, so the centre (11, 21) is wound twice and counts as inside.
  const MapRegion star =
      MapRegion::Polygon("star", {{11, 13}, {16, 27}, {3, 19}, {19, 19}, {6, 27}});
  // Box corners are inclusive. "late" overlaps "rect" from (8, 8) to (11, 11), so the order of the
  // list decides which region wins there.
  return {MapRegion::Box("rect", MapRegion::kRectangle, 2, 2, 11, 11),
          MapRegion::Box("oval", MapRegion::kEllipse, 20, 2, 37, 13), star,
          MapRegion::Box("late", MapRegion::kRectangle, 8, 8, 16, 12)};
}

struct MapImage : ::testing::Test {
  MemoryPictureSource files;
  TVellCollection pictures{&files};
  SceneServices services;
  std::vector<std::pair<std::string, int32_t>> chosen;  // what the selection variables got
  test::TestScene scene{64, 48};

  MapImage() {
    services.files = &files;
    services.pictures = &pictures;
    services.scene = &scene;
    // Every selection written to the scene's variables is recorded as (title, index), so tests can
    // check both choices and closes.
    services.setSelection = [this](const std::string& t, int32_t i) { chosen.emplace_back(t, i); };
    scene.SetServices(&services);
    // Base is blue and 40 × 30. Hover has a green frame then a red frame of 50 ms each. The map
    // file holds the four regions above.
    files.Put("base.vel", VelOf(40, 30, {kBlue}));
    files.Put("hover.vel", VelOf(40, 30, {kGreen, kRed}, 50));
    const std::vector<MapRegion> regions = Regions();
    files.Put("zones.map", WriteMapFile(regions));
  }

  // Built through the scene's type table so it uses the fixture's services. Its size comes from
  // the base picture.
  TKovaMapImage* NewMap(const std::string& name = "m") {
    auto* m = dynamic_cast<TKovaMapImage*>(scene.CreateByType(LT_MAPIMG));
    m->SetParent(&scene.ActiveScreen());
    m->SetName(name);
    m->SetProp(PR_SOURCE, PropValue::Str("base.vel"));
    m->SetProp(PR_HOVERSOURCE, PropValue::Str("hover.vel"));
    m->SetProp(PR_MAPSOURCE, PropValue::Str("zones.map"));
    m->SetLeft(kLeft);
    m->SetTop(kTop);
    for (auto [code, handler] :
         {std::pair{PR_ONMAPIN, "in.ksb"}, {PR_ONMAPOUT, "out.ksb"}, {PR_ONSELECT, "sel.ksb"}})
      m->SetProp(code, PropValue::Str(handler));
    return m;
  }

  // One frame: input with 16 ms, then one scene update. Every helper below is made of these
  // frames.
  void Frame(InputFrame in = {}) {
    scene.ProcessInput(in, 16);
    scene.Update();
  }
  // Takes coordinates inside the map image and moves the pointer to the matching screen point.
  void MoveTo(int32_t x, int32_t y) {
    InputFrame in;
    in.hasMouse = true;
    in.mouseX = kLeft + x;
    in.mouseY = kTop + y;
    Frame(in);
  }
  void Button(int button, bool down) {
    InputFrame in;
    in.buttons = {{button, down}};
    Frame(in);
  }
  // Press and release take two frames, so a key costs two updates.
  void Key(int code) {
    InputFrame in;
    in.keys = {{code, true}};
    Frame(in);
    in.keys = {{code, false}};
    Frame(in);
  }
  // "code handler arg arg" for every queued record.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const QueuedEvent& e : scene.Events().Items()) {
      std::string line = std::to_string(e.code) + " " + e.handler;
      for (const std::string& a : e.args)
        line += " " + a;
      out.push_back(line);
    }
    return out;
  }
  uint32_t PixelAt(int32_t x, int32_t y) {
    // Marks the whole screen dirty so the fresh display is fully drawn, then reads the point
    // relative to the map image.
    TDIBX display(64, 48, 32);
    scene.ActiveScreen().AddFullDirty();
    scene.Draw(display);
    return display.GetPixel(kLeft + x, kTop + y) & 0xFFFFFF;
  }
};

TEST_F(MapImage, ThePointerSelectsTheFirstRegionUnderIt) {
  TKovaMapImage* m = NewMap();
  EXPECT_EQ(m->Width(), 40);
  EXPECT_EQ(m->Height(), 30);
  ASSERT_EQ(m->Regions().size(), 4u);
  struct Case {
    int32_t x, y, region;
    const char* what;
  };
  // First match in list order wins, and points outside every region give -1.
  const Case cases[] = {
      {2, 2, 0, "rectangle corner (inclusive)"},
      {11, 11, 0, "rectangle far corner (inclusive), also inside the later rectangle"},
      {9, 9, 0, "overlap: the earlier region wins"},
      {14, 11, 3, "later rectangle outside the first"},
      {28, 7, 1, "ellipse centre"},
      {20, 2, -1, "ellipse box corner outside the ellipse"},
      {11, 21, 2, "pentagram centre, winding number 2"},
      {11, 15, 2, "pentagram top spike"},
      {3, 27, -1, "between two pentagram spikes"},
      {39, 29, -1, "picture corner outside every region"},
  };
  for (const Case& c : cases) {
    MoveTo(c.x, c.y);
    EXPECT_EQ(m->Selection(), c.region) << c.what;
  }
}

TEST_F(MapImage, SelectionChangesPostOutThenIn) {
  NewMap();
  MoveTo(5, 5);
  MoveTo(6, 6);  // the same region: nothing new
  MoveTo(28, 7);
  MoveTo(39, 29);
  InputFrame away;
  away.hasMouse = true;
  away.mouseX = 60;
  away.mouseY = 45;
  Frame(away);
  // Each in event carries the region's title and index, and each out event carries the region that
  // was left. Moving within one region and moving off the image add nothing.
  EXPECT_EQ(Events(), (std::vector<std::string>{"104 in.ksb rect 0", "105 out.ksb rect 0",
                                                "104 in.ksb oval 1", "105 out.ksb oval 1"}));
}

TEST_F(MapImage, MissingOrDamagedMapFilesGiveNoRegions) {
  // Five bytes that do not parse as a map file.
  files.Put("bad.map", Bytes{5, 0, 0, 0, 1});
  for (const char* file : {"nothing.map", "bad.map"}) {
    TKovaMapImage* m = NewMap(file);
    m->SetProp(PR_MAPSOURCE, PropValue::Str(file));
    m->SetHandleKey(true);
    EXPECT_TRUE(m->Regions().empty()) << file;
    Frame();
    MoveTo(5, 5);
    Button(0, true);
    Button(0, false);
    // The down key, which would select the first region if any existed.
    Key(0x28);
    EXPECT_EQ(m->Selection(), -1) << file;
    EXPECT_TRUE(chosen.empty()) << file;
    // Removes the map so the next one gets the keys on its own.
    scene.DeleteObject(m);
  }
}

TEST_F(MapImage, KeysWrapAroundAndReturnChooses) {
  TKovaMapImage* m = NewMap();
  m->SetHandleKey(true);
  const int kUp = 0x26, kDown = 0x28, kRight = 0x27, kLeftKey = 0x25;
  struct Step {
    int key;
    int32_t selection;
  };
  // Up and left go back and down and right go forward, wrapping at both ends. From no selection,
  // up starts at the last region (3).
  const Step steps[] = {{kUp, 3},    {kDown, 0},    {kLeftKey, 3}, {kRight, 0},
                        {kRight, 1}, {kLeftKey, 0}, {kUp, 3},      {kDown, 0}};
  Frame();  // the focus settles
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(m->Selection(), s.selection) << s.key;
  }
  Key(0x0D);
  Key(0x20);  // OnSelect already queued: chosen again, but not posted again
  // Each choice writes the selection, but a second OnSelect is not posted while one is queued.
  EXPECT_EQ(chosen, (std::vector<std::pair<std::string, int32_t>>{{"rect", 0}, {"rect", 0}}));
  int selects = 0;
  for (const std::string& e : Events())
    selects += e.rfind("72 sel.ksb rect 0", 0) == 0;
  EXPECT_EQ(selects, 1);
  // From no selection the down key starts at the first region.
  TKovaMapImage* n = NewMap("n");
  n->SetHandleKey(true);
  // Key handling passes to `n`, which has no selection yet.
  m->SetHandleKey(false);
  Frame();
  Key(kDown);
  EXPECT_EQ(n->Selection(), 0);
}

TEST_F(MapImage, AutoScrapClosesTwoUpdatesAfterAChoice) {
  TKovaMapImage* m = NewMap();
  m->SetProp(PR_AUTOSCRAP, PropValue::Bool(true));
  const uint32_t id = m->Id();
  MoveTo(28, 7);
  InputFrame press;
  press.buttons = {{0, true}};
  // The press is applied without an update, so the state the choice leaves can be seen before the
  // first update.
  scene.ProcessInput(press, 16);
  EXPECT_EQ(m->CloseState(), TKovaMapImage::kCloseAsked);
  EXPECT_TRUE(m->IsBusy());
  EXPECT_EQ(chosen, (std::vector<std::pair<std::string, int32_t>>{{"oval", 1}}));
  // The first update moves from asked to next. The map stays registered until the second update.
  scene.Update();
  ASSERT_TRUE(scene.IsRegistered(id));
  EXPECT_EQ(m->CloseState(), TKovaMapImage::kCloseNext);
  // Closing: the pointer no longer selects.
  InputFrame move;
  move.hasMouse = true;
  move.mouseX = kLeft + 5;
  move.mouseY = kTop + 5;
  scene.ProcessInput(move, 16);
  EXPECT_EQ(m->Selection(), 1);
  scene.Update();
  EXPECT_FALSE(scene.IsRegistered(id));
}

TEST_F(MapImage, ARightClickAnywhereClosesWithRClickScrap) {
  for (bool scrap : {false, true}) {
    auto* under = scene.Make<TKovaBox>();
    under->SetParent(&scene.ActiveScreen());
    under->SetBounds(0, 0, 64, 48);
    under->SetProp(PR_ONRBTNDOWN, PropValue::Str("r.ksb"));
    TKovaMapImage* m = NewMap();
    // Priority 1 puts the map above the box, so it sees the click first even outside its own
    // rectangle.
    m->SetPriority(1);
    m->SetProp(PR_RCLICKSCRAP, PropValue::Bool(scrap));
    const uint32_t id = m->Id();
    MoveTo(50, 40);  // over the box, outside the map image
    Button(1, true);
    Button(1, false);
    // Without RClickScrap the box's right-button handler is the last event queued, and the map
    // stays.
    const bool boxGotIt = !Events().empty() && Events().back().rfind("38 r.ksb", 0) == 0;
    EXPECT_EQ(boxGotIt, !scrap);
    EXPECT_EQ(scene.IsRegistered(id), !scrap);
    if (scrap)
      EXPECT_EQ(chosen, (std::vector<std::pair<std::string, int32_t>>{{"", -1}}));
    else
      EXPECT_TRUE(chosen.empty());
    scene.DeleteObject(under);
    if (scene.IsRegistered(id)) scene.DeleteObject(m);
    scene.Events().Clear();
    chosen.clear();
  }
}

TEST_F(MapImage, EscapeClosesWithRClickScrap) {
  TKovaMapImage* m = NewMap();
  m->SetHandleKey(true);
  m->SetProp(PR_RCLICKSCRAP, PropValue::Bool(true));
  const uint32_t id = m->Id();
  Frame();
  Key(0x1B);  // the key's two frames are the two updates
  EXPECT_EQ(chosen, (std::vector<std::pair<std::string, int32_t>>{{"", -1}}));
  EXPECT_FALSE(scene.IsRegistered(id));
}

TEST_F(MapImage, HoverPictureShowsOnlyInsideTheSelectedRegion) {
  NewMap();
  // With nothing selected only the base picture shows.
  EXPECT_EQ(PixelAt(28, 7), static_cast<uint32_t>(kBlue));
  MoveTo(28, 7);  // the ellipse
  EXPECT_EQ(PixelAt(28, 7), static_cast<uint32_t>(kGreen));
  // Inside the ellipse's bounding box but outside the ellipse, so the hover picture does not show
  // there.
  EXPECT_EQ(PixelAt(20, 2), static_cast<uint32_t>(kBlue)) << "the ellipse's box corner";
  EXPECT_EQ(PixelAt(5, 5), static_cast<uint32_t>(kBlue)) << "another region";
  // The hover picture animates only while a region is selected; its second frame is red.
  for (int i = 0; i < 4; ++i)
    Frame();
  EXPECT_EQ(PixelAt(28, 7), static_cast<uint32_t>(kRed));
  MoveTo(5, 5);  // a new selection rewinds the hover picture
  EXPECT_EQ(PixelAt(5, 5), static_cast<uint32_t>(kGreen));
  EXPECT_EQ(PixelAt(28, 7), static_cast<uint32_t>(kBlue));
}

TEST_F(MapImage, PropertiesReadBackAndBrightnessIsClamped) {
  TKovaMapImage* m = NewMap();
  m->SetProp(PR_BRIGHTNESS, PropValue::Int(1000));
  EXPECT_EQ(m->GetProp(PR_BRIGHTNESS).i, 255);
  m->SetProp(PR_BRIGHTNESS, PropValue::Int(-1000));
  EXPECT_EQ(m->GetProp(PR_BRIGHTNESS).i, -255);
  m->SetProp(PR_REPEAT, PropValue::Bool(false));
  // Writing false to Repeat still reads back true.
  EXPECT_TRUE(m->GetProp(PR_REPEAT).b);
  EXPECT_EQ(m->GetProp(PR_MAPSOURCE).s, "zones.map");
  EXPECT_EQ(m->GetProp(PR_HOVERSOURCE).s, "hover.vel");
  EXPECT_EQ(m->GetProp(PR_ONSELECT).s, "sel.ksb");
  m->SetProp(PR_BRIGHTNESS, PropValue::Int(0));
  m->SetProp(PR_ALPHA, PropValue::Int(0));
  // With brightness back at 0, Alpha 0 must leave the pixel at 0.
  EXPECT_EQ(PixelAt(5, 5), 0u) << "Alpha 0 draws nothing";
}

TEST_F(MapImage, SaveLoadSaveIsByteExactAndDamageFailsCleanly) {
  TKovaMapImage* m = NewMap();
  m->SetProp(PR_ALPHA, PropValue::Int(200));
  m->SetProp(PR_BRIGHTNESS, PropValue::Int(-30));
  m->SetProp(PR_AUTOSCRAP, PropValue::Bool(true));
  m->SetProp(PR_RCLICKSCRAP, PropValue::Bool(true));
  m->SetProp(PR_ONIDLE, PropValue::Str("idle.ksb"));
  m->SetProp(PR_PAUSED, PropValue::Bool(true));
  m->SetWidth(33);  // a size of its own outlives the picture's
  const Bytes saved = test::SaveScene(scene);

  test::TestScene other(64, 48);
  // Shares the fixture's services, so the loaded map reads its pictures and regions from the same
  // files.
  other.SetServices(&services);
  test::LoadScene(other, saved);
  EXPECT_EQ(test::SaveScene(other), saved);
  auto* back = dynamic_cast<TKovaMapImage*>(other.FindObjectByName("m"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Width(), 33);
  EXPECT_EQ(back->Regions().size(), 4u);
  EXPECT_EQ(back->RegionAt(28, 7), 1);
  EXPECT_EQ(back->GetProp(PR_BRIGHTNESS).i, -30);

  const Bytes before = test::SaveScene(other);
  // Every prefix of the saved scene, from empty up to one byte short, must throw `FormatError`.
  for (size_t n = 0; n < saved.size(); ++n) {
    Bytes cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(test::LoadScene(other, cut), FormatError) << n;
  }
  // None of the failed loads changed what the scene saves.
  EXPECT_EQ(test::SaveScene(other), before);
}

// A map image record as data of version 110 or 103 writes it: the control part of that time,
// then the map image's fields up to the version's last.
Bytes OldRecord(int version, int32_t closeState) {
  ByteWriter w;
  WriteSceneString(w, "old");
  w.I32(0);                     // priority
  // Records after version 103 add a sub-priority, a clip rectangle and AniPaused, plus the idle
  // and select handlers at the end. Records after version 114 also end with the close state.
  if (version > 103) w.I32(0);  // sub-priority
  for (int32_t v : {1, 2, 40, 30, 0, 0})
    w.I32(v);
  w.U8(0);  // PosZoomed
  if (version > 103) {
    for (int i = 0; i < 4; ++i)
      w.I32(0);  // clip rectangle
    w.U8(0);     // AniPaused
  }
  w.U8(1);   // visible
  w.I32(0);  // colour
  for (int32_t v : {0, 0, 1, 1})
    w.I32(v);
  w.U8(0);  // IgnoreMouse
  WriteSceneString(w, "");
  for (int i = 0; i < 9; ++i)
    WriteSceneString(w, "");  // mouse handlers
  w.I32(0);                   // children
  for (const char* s : {"base.vel", "", "zones.map"})
    WriteSceneString(w, s);
  w.I32(255);
  w.I32(0);
  WriteSceneString(w, "in.ksb");
  WriteSceneString(w, "");
  w.U8(1);
  w.U8(1);
  if (version > 103) {
    WriteSceneString(w, "idle.ksb");
    w.U8(0);
    WriteSceneString(w, "sel.ksb");
  }
  if (version > 114) w.I32(closeState);
  return w.Take();
}

TEST_F(MapImage, OldRecordsReadOnlyTheFieldsOfTheirVersion) {
  for (int version : {103, 110, 115}) {
    const Bytes record = OldRecord(version, 100);
    auto* m = dynamic_cast<TKovaMapImage*>(scene.CreateByType(LT_MAPIMG));
    ByteReader r(std::span<const uint8_t>(record), "save.dat");
    m->LoadFromStream(r, version, 0);
    // The reader for each version must stop exactly at the record's end.
    EXPECT_EQ(r.Pos(), record.size()) << version;
    EXPECT_EQ(m->GetProp(PR_ONMAPIN).s, "in.ksb") << version;
    EXPECT_EQ(m->GetProp(PR_ONSELECT).s, version > 103 ? "sel.ksb" : "") << version;
    EXPECT_EQ(m->CloseState(), version > 114 ? 100 : 0) << version;
    // The regions come from "zones.map" through the fixture's services, whatever the record's
    // version.
    EXPECT_EQ(m->Regions().size(), 4u) << version;
    scene.DeleteObject(m);
  }
}

}  // namespace
}  // namespace kova
