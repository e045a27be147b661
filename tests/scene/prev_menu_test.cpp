// Preview menus over a scene of their own: loading the menu file into item pictures, hover and
// leave pictures with their overlays, selection with and without click animations, the keys,
// disabled and hidden items, and the saved record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <string>
#include <utility>
#include <vector>

#include "authoring/menu_source.h"
#include "gfx/vel.h"
#include "gfx/vell_collection.h"
#include "scene/box.h"
#include "scene/film_file.h"
#include "scene/prev_menu.h"
#include "scene/services.h"
#include "scene/test_scene.h"

namespace kova {
namespace {

// Screen position of every menu made by NewMenu. PointAt adds it to an item's offset: item 1 is
// hit at (20 + 50 + 5, 10 + 5) = (75, 15).
constexpr int32_t kMenuLeft = 20, kMenuTop = 10;
// The gap is ten pixels wider than an item, so between items there is a strip where no item lies.
// Item 0 covers 0..40 and item 1 covers 50..90 inside the menu, and the disabled-item test probes
// x = kMenuLeft + 45 there.
constexpr int32_t kItemW = 40, kItemH = 20, kItemGap = 50;  // items side by side

// Builds a picture file of `frames` solid frames of the item size, each with the given delay. The
// tests treat the delay as milliseconds, so click.vel's three frames of 100 play for 300 ms.
Bytes VelOf(int32_t colour, int frames = 1, int32_t delay = 100) {
  TVellFrameList list;
  for (int i = 0; i < frames; ++i) {
    TVellFrame& f = list.AddFrame();
    f.picture.SetSize(kItemW, kItemH, 24);
    // Adding the frame index gives each frame its own fill, so consecutive frames differ.
    f.picture.FillRect(f.picture.Bounds(), static_cast<uint32_t>(colour + i));
    f.delay = delay;
  }
  return list.SaveToBytes(0, 70);
}

// An item with every picture named after it: "<name>_n.vel" at rest and so on.
PrevMenuItemRecord ItemNamed(const std::string& name, int32_t k) {
  // Item k sits k * kItemGap from the menu's left edge. The hover overlay is placed at (10, 100),
  // which the hover test reads back. The cursor name carries k, so the test can tell which item's
  // cursor is in effect ("hand2").
  PrevMenuItemRecord r;
  r.x = k * kItemGap;
  r.name = name;
  r.normalSource = name + "_n.vel";
  r.hoverSource = name + "_h.vel";
  r.disabledSource = name + "_d.vel";
  r.disabledHoverSource = name + "_dh.vel";
  r.hoverOverlay = "cap_" + name + ".vel";
  r.overlayX = 10;
  r.overlayY = 100;
  r.cursor = "hand" + std::to_string(k);
  return r;
}

// Each test gets a fresh memory file store, a picture collection reading from it, and a 320×240
// scene. The scene reaches both through `services`. `files` is declared before `pictures` because
// `pictures` takes its address while being constructed.
struct PrevMenu : ::testing::Test {
  MemoryPictureSource files;
  TVellCollection pictures{&files};
  SceneServices services;
  // One pair per call of services.setSelection, in call order: the item name and its index.
  std::vector<std::pair<std::string, int32_t>> chosen;  // what the selection variables got
  std::vector<std::string> notes;
  test::TestScene scene{320, 240};

  // `services` is filled in before the scene is given it. Then every rest, hover, disabled and
  // disabled-hover picture of the three items is stored, so any state an item enters finds its
  // file. Last comes the default menu "top.kpm".
  PrevMenu() {
    services.files = &files;
    services.pictures = &pictures;
    services.scene = &scene;
    // Both callbacks capture `this`, so they write into this fixture's vectors for as long as the
    // scene holds `services`.
    services.setSelection = [this](const std::string& t, int32_t i) { chosen.emplace_back(t, i); };
    services.traceNote = [this](const std::string& line) { notes.push_back(line); };
    scene.SetServices(&services);
    for (const char* name : {"start", "load", "exit"})
      for (const char* kind : {"_n", "_h", "_d", "_dh"})
        files.Put(std::string(name) + kind + ".vel", VelOf(0x101010));
    for (const char* cap : {"cap_start.vel", "cap_load.vel", "cap_exit.vel"})
      files.Put(cap, VelOf(0x202020));
    files.Put("click.vel", VelOf(0x303030, 3, 100));  // 300 ms once
    // Two frames of 50 ms, so a leave animation lasts 100 ms, about seven 16 ms frames.
    files.Put("leave.vel", VelOf(0x404040, 2, 50));
    PutMenu("top.kpm", ThreeItems());
  }

  // The size matches the scene. Items start, load and exit get indices 0, 1 and 2.
  static PrevMenuFile ThreeItems() {
    PrevMenuFile f;
    f.width = 320;
    f.height = 240;
    f.items = {ItemNamed("start", 0), ItemNamed("load", 1), ItemNamed("exit", 2)};
    return f;
  }
  // Stores the menu under `name` in the authoring format. Calling it before NewMenu with an
  // existing name replaces what the next menu loads.
  void PutMenu(const std::string& name, const PrevMenuFile& f) {
    files.Put(name, authoring::WritePrevMenuFile(f));
  }

  // The handler names "in", "out", "sel" and "end" come back as the second field of every
  // TakeEvents line. The source is set after placement and handlers, and the menu takes focus so
  // Key frames reach it.
  TKovaPrevMenu* NewMenu(const std::string& source = "top.kpm") {
    auto* m = dynamic_cast<TKovaPrevMenu*>(scene.CreateByType(LT_PREVMENU));
    m->SetParent(&scene.ActiveScreen());
    m->SetName("menu");
    m->SetLeft(kMenuLeft);
    m->SetTop(kMenuTop);
    m->SetProp(PR_HANDLEKEY, PropValue::Bool(true));
    for (auto [code, handler] : {std::pair{PR_ONMAPIN, "in"}, {PR_ONMAPOUT, "out"},
                                 {PR_ONSELECT, "sel"}, {PR_ONPLAYEND, "end"}})
      m->SetProp(code, PropValue::Str(handler));
    m->SetSource(source);
    scene.SetFocus(m);
    return m;
  }

  // Each frame reports 16 ms elapsed before updating the scene. The timing checks below convert
  // milliseconds into these steps.
  void Frame(InputFrame in = {}) {
    scene.ProcessInput(in, 16);
    scene.Update();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i)
      Frame();
  }
  // The pointer over item k (or far away for -1).
  void PointAt(int32_t k) {
    InputFrame in;
    in.hasMouse = true;
    in.mouseX = k < 0 ? 300 : kMenuLeft + k * kItemGap + 5;
    in.mouseY = k < 0 ? 230 : kMenuTop + 5;
    Frame(in);
  }
  // A press and a release of button 0 in two frames. The frames carry no mouse position, so the
  // click uses the pointer where the last PointAt left it.
  void Click() {
    for (bool down : {true, false}) {
      InputFrame in;
      in.buttons = {{0, down}};
      Frame(in);
    }
  }
  // Key down in one frame and key up in the next.
  void Key(int code) {
    for (bool down : {true, false}) {
      InputFrame in;
      in.keys = {{code, down}};
      Frame(in);
    }
  }
  // "code handler arg arg" for every queued record, and the queue emptied.
  std::vector<std::string> TakeEvents() {
    std::vector<std::string> out;
    for (const QueuedEvent& e : scene.Events().Items()) {
      std::string line = std::to_string(e.code) + " " + e.handler;
      for (const std::string& a : e.args)
        line += " " + a;
      out.push_back(line);
    }
    scene.Events().Clear();
    return out;
  }
  static std::string SourceOf(const TKovaPrevImages* p) { return p ? p->Source() : "<none>"; }
};

using Strings = std::vector<std::string>;

TEST_F(PrevMenu, LoadingMakesOneInternalPicturePerItemAtItsPlace) {
  TKovaPrevMenu* m = NewMenu();
  EXPECT_EQ(m->Width(), 320);
  EXPECT_EQ(m->Height(), 240);
  EXPECT_EQ(m->GetProp(PR_COUNT).i, 3);
  // Item names are joined with CRLF in item order.
  EXPECT_EQ(m->GetProp(PR_TEXT).s, "start\r\nload\r\nexit");
  // Name lookup is case-sensitive: "Start" is not found.
  EXPECT_EQ(m->IndexOfItem("Start"), -1);
  EXPECT_EQ(m->IndexOfItem("load"), 1);
  for (int32_t k = 0; k < 3; ++k) {
    const TKovaPrevImages* p = m->ItemPicture(k);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(IsInternalName(p->GetName())) << p->GetName();
    EXPECT_EQ(p->Parent(), m);
    // Left is relative to the menu, the item picture's parent, so it equals the item's own x.
    EXPECT_EQ(p->Left(), k * kItemGap);
    EXPECT_EQ(p->GetCompoType(), LT_IMAGES);
    EXPECT_EQ(p->Source(), m->Item(k).normalSource);
    EXPECT_TRUE(m->GetItemEnabled(k) && m->GetItemVisible(k));
  }
  // Indices outside 0..2 report neither enabled nor visible.
  EXPECT_FALSE(m->GetItemEnabled(3));
  EXPECT_FALSE(m->GetItemVisible(-1));
}

// Item picture names are resolved against the menu file's folder "MENU\\". A "..\\" step climbs
// out of it, a leading backslash is kept as given, and the item name itself is left untouched.
TEST_F(PrevMenu, NamesAreTakenFromTheMenuFilesFolderExceptTheItemName) {
  PrevMenuFile f;
  f.width = 10;
  f.height = 10;
  PrevMenuItemRecord r;
  r.name = "btn.vel";
  r.normalSource = "btn.vel";
  r.clickOverlay = "..\\fx\\c.vel";
  r.cursor = "\\abs.cur";
  f.items = {r};
  PutMenu("MENU\\TOP.KPM", f);
  TKovaPrevMenu* m = NewMenu("MENU\\TOP.KPM");
  EXPECT_EQ(m->Item(0).normalSource, "MENU\\btn.vel");
  EXPECT_EQ(m->Item(0).clickOverlay, "fx\\c.vel");
  EXPECT_EQ(m->Item(0).cursor, "\\abs.cur");
  EXPECT_EQ(m->Item(0).name, "btn.vel");
  EXPECT_EQ(SourceOf(m->ItemPicture(0)), "MENU\\btn.vel");
}

// A missing file empties the menu and deletes the items of the previous source, leaving only the
// menu in the scene.
TEST_F(PrevMenu, AnUnknownOrDamagedFileLeavesTheMenuEmpty) {
  TKovaPrevMenu* m = NewMenu();
  m->SetSource("missing.kpm");
  EXPECT_EQ(m->Width(), 0);
  EXPECT_EQ(m->Height(), 0);
  EXPECT_EQ(m->GetProp(PR_COUNT).i, 0);
  EXPECT_EQ(scene.GetObjectCount(), 1) << "the old items are deleted";

  Bytes cut = authoring::WritePrevMenuFile(ThreeItems());
  cut.resize(cut.size() - 3);
  files.Put("cut.kpm", cut);
  // Reloading top.kpm first gives the menu items to lose. The throw from the truncated file must
  // still leave no item, old or new.
  m->SetSource("top.kpm");
  try {
    m->SetSource("cut.kpm");
    FAIL() << "a cut file must be refused";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), kPrevMenuFormatMessage);
  }
  EXPECT_EQ(m->Width(), 0);
  EXPECT_EQ(m->GetProp(PR_COUNT).i, 0);
  EXPECT_EQ(scene.GetObjectCount(), 1) << "no item of the damaged file was made";
}

TEST_F(PrevMenu, PreloadingKeepsEachNameOnceAndFollowsMotionsWithoutLooping) {
  FilmFile loop;
  loop.kind = FilmKind::kMotion;
  for (const char* source : {"loop.kmt", "other.kmt", "frame.vel", "FRAME.VEL"}) {
    FilmTrackRecord t;
    t.typeByte = static_cast<uint8_t>(TrackType::kPicture);
    t.source = source;
    loop.tracks.push_back(t);
  }
  files.Put("loop.kmt", WriteFilmFile(loop));
  FilmFile other = loop;
  other.tracks.resize(1);  // names loop.kmt again
  files.Put("other.kmt", WriteFilmFile(other));
  files.Put("frame.vel", VelOf(0x505050));
  PrevMenuFile f = ThreeItems();
  f.items.resize(1);
  f.items[0].normalSource = "A.VEL";
  f.items[0].hoverSource = "a.vel";
  f.items[0].leaveSource = "loop.kmt";
  // With no hover overlay, no caption file joins the preloaded names.
  f.items[0].hoverOverlay = "";
  files.Put("a.vel", VelOf(0x606060));
  PutMenu("pre.kpm", f);
  TKovaPrevMenu* m = NewMenu("pre.kpm");
  EXPECT_EQ(m->Items().PreloadedNames(),
            (Strings{"A.VEL", "LOOP.KMT", "FRAME.VEL", "OTHER.KMT", "START_D.VEL"}));
}

// Item 0 gets a leave picture and a leave overlay, so the move away from it can be seen playing.
TEST_F(PrevMenu, TheHoverMovesWithThePointerAndPlaysLeaveAndHoverPictures) {
  PrevMenuFile f = ThreeItems();
  f.items[0].leaveSource = "leave.vel";
  f.items[0].leaveOverlay = "leave.vel";
  PutMenu("top.kpm", f);
  TKovaPrevMenu* m = NewMenu();
  PointAt(0);
  EXPECT_EQ(m->HoverIndex(), 0);
  EXPECT_EQ(SourceOf(m->ItemPicture(0)), "start_h.vel");
  ASSERT_NE(m->ItemOverlay(0), nullptr);
  EXPECT_EQ(m->ItemOverlay(0)->Left(), 10);
  EXPECT_EQ(m->ItemOverlay(0)->Top(), 100);
  // Hover overlays sit at priority 1. Leave overlays use 0 and click overlays 2, as the later
  // checks show.
  EXPECT_EQ(m->ItemOverlay(0)->GetPriority(), 1);
  EXPECT_TRUE(IsInternalName(m->ItemOverlay(0)->GetName()));
  EXPECT_EQ(TakeEvents(), (Strings{"104 in start 0"}));

  PointAt(1);
  // The old item's leave event is queued before the new item's enter event, both in the frame of
  // the move.
  EXPECT_EQ(TakeEvents(), (Strings{"105 out start 0", "104 in load 1"}));
  EXPECT_EQ(SourceOf(m->ItemPicture(0)), "leave.vel");
  EXPECT_EQ(SourceOf(m->ItemOverlay(0)), "leave.vel");
  EXPECT_EQ(m->ItemOverlay(0)->GetPriority(), 0);
  EXPECT_EQ(SourceOf(m->ItemPicture(1)), "load_h.vel");
  // Two frames of 50 ms play once; then the item rests and its overlay goes.
  Frames(8);
  EXPECT_EQ(SourceOf(m->ItemPicture(0)), "start_n.vel");
  EXPECT_TRUE(m->ItemPicture(0)->RepeatOn());
  EXPECT_EQ(m->ItemOverlay(0), nullptr);

  PointAt(-1);
  EXPECT_EQ(m->HoverIndex(), -1);
  EXPECT_EQ(TakeEvents(), (Strings{"105 out load 1"}));
  // Item 1 has no leave source or overlay, so leaving it restores its rest picture directly.
  EXPECT_EQ(m->ItemOverlay(1), nullptr) << "an empty leave overlay deletes the hover one";
  EXPECT_EQ(m->GetEffectiveCursor(), "");
  PointAt(2);
  EXPECT_EQ(m->GetEffectiveCursor(), "hand2");
}

// The fixture's scene outlives the loop. Each pass must leave it empty, because the autoScrap pass
// expects an object count of 0.
TEST_F(PrevMenu, ASelectionWithoutClickPicturesFinishesInTheSameFrame) {
  for (bool autoScrap : {false, true}) {
    SCOPED_TRACE(autoScrap);
    chosen.clear();
    TKovaPrevMenu* m = NewMenu();
    m->SetProp(PR_AUTOSCRAP, PropValue::Bool(autoScrap));
    PointAt(1);
    // Drops the enter event so only the selection's events remain.
    TakeEvents();
    Click();
    EXPECT_EQ(chosen, (std::vector<std::pair<std::string, int32_t>>{{"load", 1}}));
    if (autoScrap) {
      EXPECT_EQ(scene.FindObject("menu"), 0u);
      EXPECT_EQ(scene.GetObjectCount(), 0) << "the items go with the menu";
    } else {
      EXPECT_EQ(TakeEvents(), (Strings{"72 sel load 1", "43 end load 1"}));
      // Scrapping and running one frame clears the scene before the autoScrap pass.
      m->Scrap();
      Frame();
    }
  }
}

// Only item 1 gets a click picture and click overlay. The end event must wait for them while the
// select event does not.
TEST_F(PrevMenu, AClickAnimationHoldsTheHoverUntilItsLastFrameHasPlayed) {
  PrevMenuFile f = ThreeItems();
  f.items[1].clickSource = "click.vel";
  f.items[1].clickOverlay = "click.vel";
  PutMenu("top.kpm", f);
  TKovaPrevMenu* m = NewMenu();
  PointAt(1);
  TakeEvents();
  Click();
  EXPECT_EQ(TakeEvents(), (Strings{"72 sel load 1"}));
  // One pending animation for the click picture and one for the click overlay.
  EXPECT_EQ(m->PendingAnimations(), 2);
  EXPECT_EQ(SourceOf(m->ItemPicture(1)), "click.vel");
  EXPECT_EQ(m->ItemOverlay(1)->GetPriority(), 2);
  PointAt(0);
  EXPECT_EQ(m->HoverIndex(), 1) << "the hover waits for the click animation";
  int frames = 0;
  // The loop stops at the first queued event, the delayed end. The cap of 100 frames keeps a
  // missing event from hanging the test.
  while (TakeEvents().empty() && frames < 100) {
    Frame();
    ++frames;
  }
  // Three frames of 100 ms at 16 ms a frame, counted from the click's two frames.
  EXPECT_GE(frames * 16 + 3 * 16, 300);
  EXPECT_LE(frames * 16, 300 + 16);
  EXPECT_EQ(m->PendingAnimations(), 0);
  EXPECT_EQ(SourceOf(m->ItemPicture(1)), "load_n.vel") << "the item rests after its click";
  PointAt(2);
  EXPECT_EQ(m->HoverIndex(), 2);
}

// With no hover, Right starts at item 0 and Left from item 0 wraps to item 2. Without click
// pictures, Return yields select and end together.
TEST_F(PrevMenu, TheArrowKeysWrapOverTheVisibleItemsAndReturnSelects) {
  TKovaPrevMenu* m = NewMenu();
  // Standard Windows virtual-key codes for the Left, Right and Return keys.
  constexpr int kLeft = 0x25, kRight = 0x27, kReturn = 0x0D;
  Key(kRight);
  EXPECT_EQ(m->HoverIndex(), 0);
  Key(kLeft);
  EXPECT_EQ(m->HoverIndex(), 2);
  Key(kRight);
  EXPECT_EQ(m->HoverIndex(), 0);
  m->SetItemVisible(1, false);
  Key(kRight);
  EXPECT_EQ(m->HoverIndex(), 2) << "hidden items are skipped";
  TakeEvents();
  Key(kReturn);
  EXPECT_EQ(TakeEvents(), (Strings{"72 sel exit 2", "43 end exit 2"}));

  // With no visible item the keys do nothing at all, not even the key handler.
  m->SetProp(PR_ONKEYREPEAT, PropValue::Str("keys"));
  for (int32_t k = 0; k < 3; ++k)
    m->SetItemVisible(k, false);
  TakeEvents();
  Key(kRight);
  EXPECT_EQ(m->HoverIndex(), -1);
  EXPECT_EQ(TakeEvents(), Strings{});
}

// A full-screen box at priority -1 lies under the menu at priority 1, so hit tests that miss the
// menu's items land on the box.
TEST_F(PrevMenu, ADisabledItemShowsItsPicturesButIsNeitherHitNorSelected) {
  TKovaPrevMenu* m = NewMenu();
  auto* below = dynamic_cast<TKovaBox*>(scene.CreateByType(LT_BOX));
  below->SetParent(&scene.ActiveScreen());
  below->SetBounds(0, 0, 320, 240);
  below->SetPriority(-1);
  m->SetPriority(1);
  m->SetItemEnabled(1, false);
  EXPECT_EQ(SourceOf(m->ItemPicture(1)), "load_d.vel");
  const Point onItem{kMenuLeft + kItemGap + 5, kMenuTop + 5};
  EXPECT_EQ(scene.ActiveScreen().HitTest(onItem, kHitLeft), below);
  EXPECT_EQ(scene.ActiveScreen().HitTest({kMenuLeft + 5, kMenuTop + 5}, kHitLeft), m);
  EXPECT_EQ(scene.ActiveScreen().HitTest({kMenuLeft + 45, kMenuTop + 5}, kHitLeft), below)
      << "the menu is hit through its items only";

  // Two Right presses reach item 1 even though it is disabled. Unlike hidden items, disabled ones
  // are not skipped by the keys, and the hovered one shows its disabled-hover picture.
  Key(0x27);
  Key(0x27);
  EXPECT_EQ(m->HoverIndex(), 1);
  EXPECT_EQ(SourceOf(m->ItemPicture(1)), "load_dh.vel");
  TakeEvents();
  Key(0x0D);
  // Return on a disabled item queues nothing and sets no selection.
  EXPECT_EQ(TakeEvents(), Strings{});
  EXPECT_TRUE(chosen.empty());
  // Enabling the hovered item shows its rest picture at once.
  m->SetItemEnabled(1, true);
  EXPECT_EQ(SourceOf(m->ItemPicture(1)), "load_n.vel");
}

// Item 2 is disabled before it is hidden, so showing it again must pick the disabled picture
// rather than the rest picture.
TEST_F(PrevMenu, HidingEmptiesThePictureAndShowingRestoresItByTheEnabledFlag) {
  TKovaPrevMenu* m = NewMenu();
  m->SetItemEnabled(2, false);
  m->SetItemVisible(2, false);
  EXPECT_EQ(SourceOf(m->ItemPicture(2)), "");
  EXPECT_FALSE(m->ItemPicture(2)->OwnVisible());
  m->SetItemVisible(2, true);
  EXPECT_EQ(SourceOf(m->ItemPicture(2)), "exit_d.vel");
  // Out-of-range indices on either setter are ignored, and item 0 keeps its enabled flag.
  m->SetItemVisible(7, false);  // out of range: nothing
  m->SetItemEnabled(-1, false);
  EXPECT_TRUE(m->GetItemEnabled(0));

  // Hiding the hovered item clears the hover, so Return cannot choose it.
  PointAt(0);
  TakeEvents();
  m->SetItemVisible(0, false);
  EXPECT_EQ(m->HoverIndex(), -1);
  EXPECT_EQ(m->ItemOverlay(0), nullptr);
  EXPECT_EQ(TakeEvents(), (Strings{"105 out start 0"}));
  Key(0x0D);
  EXPECT_TRUE(chosen.empty());
}

// Whatever cuts a click animation short, the selection still finishes.
TEST_F(PrevMenu, ASelectionAlwaysFinishes) {
  // Hidden and disabled items are no longer under the pointer once the selection has ended.
  const Strings ended{"43 end load 1"}, endedAndLeft{"43 end load 1", "105 out load 1"};
  // `cut` also gets the scene so a case can delete the item picture through it. `events` refers to
  // one of the two lists above, which outlive the cases.
  struct Case {
    const char* what;
    void (*cut)(TKovaPrevMenu&, TKovaBaseList&);
    const Strings& events;
  };
  // Five ways to end the click animation of item 1 early. Only hiding and disabling also make the
  // item leave the hover.
  const Case cases[] = {
      {"hidden", [](TKovaPrevMenu& m, TKovaBaseList&) { m.SetItemVisible(1, false); },
       endedAndLeft},
      {"disabled", [](TKovaPrevMenu& m, TKovaBaseList&) { m.SetItemEnabled(1, false); },
       endedAndLeft},
      {"new source",
       [](TKovaPrevMenu& m, TKovaBaseList&) {
         m.ItemPicture(1)->SetProp(PR_SOURCE, PropValue::Str("load_n.vel"));
       },
       ended},
      {"looping",
       [](TKovaPrevMenu& m, TKovaBaseList&) {
         m.ItemPicture(1)->SetProp(PR_REPEAT, PropValue::Bool(true));
       },
       ended},
      {"deleted", [](TKovaPrevMenu& m, TKovaBaseList& s) { s.DeleteObject(m.ItemPicture(1)); },
       ended},
  };
  PrevMenuFile f = ThreeItems();
  // A click picture without a click overlay, so exactly one animation is pending after the click.
  f.items[1].clickSource = "click.vel";
  PutMenu("top.kpm", f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKovaPrevMenu* m = NewMenu();
    PointAt(1);
    Click();
    ASSERT_EQ(m->PendingAnimations(), 1);
    // Drops the enter and select events of this case.
    TakeEvents();
    c.cut(*m, scene);
    Frame();
    EXPECT_EQ(m->PendingAnimations(), 0);
    EXPECT_EQ(TakeEvents(), c.events);
    // Deleting the menu before the next case keeps only one object named "menu" in the scene.
    scene.DeleteObject(m);
  }
}

// A right press does nothing until PR_RCLICKSCRAP is set. With it set, a press and release of
// button 1 removes the menu.
TEST_F(PrevMenu, ARightPressScrapsAMenuThatAsksForIt) {
  TKovaPrevMenu* m = NewMenu();
  PointAt(0);
  for (bool down : {true, false}) {
    InputFrame in;
    in.buttons = {{1, down}};
    Frame(in);
  }
  ASSERT_NE(scene.FindObject("menu"), 0u);
  m->SetProp(PR_RCLICKSCRAP, PropValue::Bool(true));
  for (bool down : {true, false}) {
    InputFrame in;
    in.buttons = {{1, down}};
    Frame(in);
  }
  EXPECT_EQ(scene.FindObject("menu"), 0u);
}

TEST_F(PrevMenu, ItemsAreRebuiltOnLoadWithTheSavedFlags) {
  TKovaPrevMenu* m = NewMenu();
  m->SetItemEnabled(0, false);
  m->SetItemVisible(2, false);
  const Bytes saved = test::SaveScene(scene);
  // Loading rebuilds the menu object, so it is looked up by name again instead of reusing `m`.
  const auto loadAs = [&](int version) {
    test::LoadScene(scene, saved, version);
    return dynamic_cast<TKovaPrevMenu*>(scene.Get(scene.FindObject("menu")));
  };
  TKovaPrevMenu* now = loadAs(kSceneDataVersion);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->GetProp(PR_COUNT).i, 3);
  // Items are rebuilt from the menu file on load, not restored from saved objects, so the count
  // stays at four.
  EXPECT_EQ(scene.GetObjectCount(), 4) << "the menu and its three items, no saved copies";
  for (int32_t k = 0; k < 3; ++k)
    EXPECT_EQ(now->ItemPicture(k)->Left(), k * kItemGap);
  EXPECT_FALSE(now->GetItemEnabled(0));
  EXPECT_FALSE(now->GetItemVisible(2));
  EXPECT_EQ(SourceOf(now->ItemPicture(0)), "start_d.vel");
  EXPECT_EQ(SourceOf(now->ItemPicture(2)), "");
  // Saving the loaded scene must reproduce the original bytes exactly.
  EXPECT_EQ(test::SaveScene(scene), saved);
}

// A hand-built record for each older version. Version 126 has no flag block, so every item must
// come back enabled. In 127 the flags 0, 1, 0 disable items 0 and 2, and the two surplus flags
// must still be consumed.
TEST_F(PrevMenu, OlderSavesRestoreTheFlagsTheyStore) {
  // A version 126 record ends after the handlers; 127 adds the enabled flags.
  const auto record = [&](int version) {
    ByteWriter w;
    // The control part as versions 120 to 129 store it, for a visible control with no children.
    WriteSceneString(w, "menu");
    w.I32(0);  // priority
    w.I32(0);  // sub-priority
    WriteSceneString(w, "");  // tag
    for (int i = 0; i < 6; ++i)
      w.I32(0);  // geometry and offsets
    w.U8(0);     // PosZoomed
    for (int i = 0; i < 4; ++i)
      w.I32(0);  // clip
    w.U8(0);     // AniPaused
    w.U8(1);     // Visible
    w.I32(0);    // Color
    for (int32_t v : {0, 0, 1, 1})
      w.I32(v);
    w.U8(0);  // IgnoreMouse
    for (int i = 0; i < 1 + 9; ++i)
      WriteSceneString(w, "");  // cursor, mouse handlers
    w.U8(0);  // HandleKey
    for (int i = 0; i < 5; ++i)
      WriteSceneString(w, "");  // key and focus handlers
    w.I32(0);  // children
    // The source name, followed by the rest of the menu's own fields.
    WriteSceneString(w, "top.kpm");
    for (int i = 0; i < 3; ++i)
      w.U8(0);
    for (int i = 0; i < 5; ++i)
      WriteSceneString(w, "");
    if (version > 126) {
      w.I32(5);  // more flags than items: the first three apply
      for (uint8_t b : {0, 1, 0, 0, 0})
        w.U8(b);
    }
    return w.Take();
  };
  for (int version : {126, 127}) {
    SCOPED_TRACE(version);
    const Bytes b = record(version);
    ByteReader r(std::span<const uint8_t>(b), "save.dat");
    auto* m = dynamic_cast<TKovaPrevMenu*>(scene.CreateByType(LT_PREVMENU));
    m->LoadFromStream(r, version, 0);
    // The reader must end exactly at the record's end, surplus flags included.
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(m->GetItemEnabled(0), version == 126);
    EXPECT_TRUE(m->GetItemEnabled(1));
    EXPECT_EQ(m->GetItemEnabled(2), version == 126);
    for (int32_t k = 0; k < 3; ++k)
      EXPECT_TRUE(m->GetItemVisible(k));
    // The menu is removed so the next version's pass starts from an empty scene.
    scene.DeleteObject(m);
  }
}

// Once the save is made, top.kpm is overwritten with four bytes that are not a valid menu.
TEST_F(PrevMenu, ASaveWhoseMenuFileIsNowDamagedLoadsWithAnEmptyMenu) {
  NewMenu();
  const Bytes saved = test::SaveScene(scene);
  files.Put("top.kpm", Bytes{'K', 'o', 'v', 'a'});
  // Unlike SetSource, loading a save does not throw. The menu comes back empty, keeps its source
  // name, and reports the format error once through traceNote.
  test::LoadScene(scene, saved);
  auto* m = dynamic_cast<TKovaPrevMenu*>(scene.Get(scene.FindObject("menu")));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetProp(PR_COUNT).i, 0);
  EXPECT_EQ(m->Source(), "top.kpm");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(kPrevMenuFormatMessage), std::string::npos);
}

// Saved preview menus for the object-record fuzzing harness (a leading byte 34 selects data
// version 134 there), over its two-item menu file "m.kpm".
TEST_F(PrevMenu, SeedsForFuzzing) {
  // Two menus over a two-item file with different flags. "chooser" scraps itself and has item 1
  // disabled, and "closer" sits at 0,0, scraps on a right press and has item 0 hidden.
  PrevMenuFile f = ThreeItems();
  f.items.resize(2);
  PutMenu("m.kpm", f);
  TKovaPrevMenu* chooser = NewMenu("m.kpm");
  // Renamed before the second NewMenu, which also names its menu "menu", so the two names never
  // clash.
  chooser->SetName("chooser");
  chooser->SetProp(PR_AUTOSCRAP, PropValue::Bool(true));
  chooser->SetItemEnabled(1, false);
  TKovaPrevMenu* closer = NewMenu("m.kpm");
  closer->SetName("closer");
  closer->SetLeft(0);
  closer->SetTop(0);
  closer->SetProp(PR_RCLICKSCRAP, PropValue::Bool(true));
  closer->SetItemVisible(0, false);
  Bytes data = test::SaveScene(scene);
  // The prefixed bytes are what gets written as the seed. The round trip below uses the bytes
  // without the prefix.
  data.insert(data.begin(), 34);
  // A second scene sharing the fixture's services reads the same menu file, then must load the
  // save without throwing and save it back byte for byte.
  test::TestScene back(320, 240);
  back.SetServices(&services);
  EXPECT_NO_THROW(test::LoadScene(back, Bytes(data.begin() + 1, data.end())));
  EXPECT_EQ(test::SaveScene(back), Bytes(data.begin() + 1, data.end()));
  // The seed file is only written when this environment variable names a folder.
  if (const char* dir = std::getenv("KOVA_WRITE_MENU_SEEDS"))
    std::ofstream(std::filesystem::path(dir) / "prev_menus.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

}  // namespace
}  // namespace kova
