/*
 * Checks the scene save record. A filled scene that is saved, loaded into another scene and saved
 * again must give the same bytes, and the load replaces what the target held. Truncated or patched
 * records throw FormatError and leave the running scene unchanged. Unknown type codes are
 * rejected, though the high bit is masked off. Nesting deeper than kMaxSceneDepth fails, and a
 * hand-built version 103 record loads with newer fields at their creation values.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "scene/box.h"
#include "scene/scene.h"
#include "scene/test_scene.h"

namespace kova {
namespace {

TKovaBox* NewBox(TKovaBaseList& s, const std::string& name, TKovaControl* parent = nullptr) {
  auto* b = s.Make<TKovaBox>();
  b->SetParent(parent ? parent : &s.ActiveScreen());
  b->SetName(name);
  return b;
}

// A scene with nesting, handlers, a queued event, a focused control and the second screen.
void Fill(TKovaBaseList& s) {
  auto* a = NewBox(s, "a");
  a->SetBounds(1, 2, 30, 40);
  a->SetColor(0x123456);
  a->SetPriority(5);
  a->SetSubPriority(2);
  a->SetTag("tagged");
  a->SetProp(PR_ALPHA, PropValue::Int(300));
  a->SetProp(PR_BORDERWIDTH, PropValue::Int(2));
  a->SetProp(PR_ONLBTNDOWN, PropValue::Str("p.ksb:down"));
  a->SetProp(PR_ONKEYUP, PropValue::Str("k.ksb"));
  a->SetProp(PR_CLIPWIDTH, PropValue::Int(9));
  a->SetProp(PR_PLUSY, PropValue::Int(-4));
  a->SetHandleKey(true);
  auto* b = NewBox(s, "b", a);
  b->SetProp(PR_ONIDLE, PropValue::Str("idle.ksb"));
  b->SetProp(PR_PAUSED, PropValue::Bool(true));
  NewBox(s, "c", b)->SetVisible(false);
  NewBox(s, "other", &s.GetScreen(1));
  // Not saved: scrapped objects and internal names.
  NewBox(s, "gone")->Scrap();
  NewBox(s, "x")->SetNameRaw("\x01internal");
  s.Events().Post(a->Id(), "p.ksb:down", {"3", "4"}, PR_ONLBTNDOWN);
  s.SetFocus(a);
}

TEST(ScenePersistence, RoundTripIsByteExact) {
  test::TestScene s(320, 240);
  Fill(s);
  const Bytes saved = test::SaveScene(s);
  test::TestScene t(320, 240);
  NewBox(t, "old");
  test::LoadScene(t, saved);
  EXPECT_EQ(test::SaveScene(t), saved);
  EXPECT_EQ(t.FindObjectByName("old"), nullptr);
  auto* a = dynamic_cast<TKovaBox*>(t.FindObjectByName("a"));
  ASSERT_NE(a, nullptr);
  // SetBounds gave left 1, top 2, width 30, height 40, and PlusY -4 shifts both edges up: top 2 -
  // 4 = -2, right 1 + 30 = 31, bottom 2 + 40 - 4 = 38.
  EXPECT_EQ(a->ScreenRect(), (Rect{1, -2, 31, 38}));
  EXPECT_EQ(a->GetSubPriority(), 2);
  EXPECT_EQ(a->GetTag(), "tagged");
  EXPECT_EQ(a->GetProp(PR_ALPHA).i, 300);
  EXPECT_EQ(t.Focus(), a);
  EXPECT_EQ(t.FindObjectByName("c")->AsControl()->Parent()->GetName(), "b");
  EXPECT_EQ(t.FindObjectByName("other")->AsControl()->Screen(), &t.GetScreen(1));
  ASSERT_EQ(t.Events().Size(), 1u);
  EXPECT_EQ(t.Events().Items().front().sender, a->Id());
  EXPECT_EQ(t.Events().Items().front().args, (std::vector<std::string>{"3", "4"}));
  // Four boxes come back (a, b, c, other); the scrapped one and the one with the internal name
  // were left out of the record.
  EXPECT_EQ(t.GetObjectCount(), 4);
}

TEST(ScenePersistence, DamagedRecordsFailAndKeepTheRunningScene) {
  test::TestScene s(320, 240);
  Fill(s);
  const Bytes saved = test::SaveScene(s);
  test::TestScene t(320, 240);
  NewBox(t, "keep");
  // This snapshot of the target is the baseline that every failed load below must leave untouched.
  const Bytes before = test::SaveScene(t);
  // Every truncation fails cleanly.
  for (size_t n = 0; n < saved.size(); ++n) {
    // Each prefix, from empty up to one byte short of the whole record, must throw.
    Bytes cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(test::LoadScene(t, cut), FormatError) << n;
  }
  EXPECT_EQ(test::SaveScene(t), before);
  ASSERT_NE(t.FindObjectByName("keep"), nullptr);

  struct Patch {
    size_t at;
    uint32_t value;
    const char* what;
  };
  // The first 32-bit value is the scene width (320 here), so 321 mismatches the scene. Offset 8 is
  // the active screen index: 2 is past the two screens, and 0xFFFFFFFF reads as -1.
  const Patch patches[] = {
      {0, 321, "size"},
      {8, 2, "active screen"},
      {8, 0xFFFFFFFF, "active screen"},
  };
  for (const Patch& p : patches) {
    Bytes bad = saved;
    for (int i = 0; i < 4; ++i)
      bad[p.at + i] = static_cast<uint8_t>(p.value >> (8 * i));
    try {
      test::LoadScene(t, bad);
      ADD_FAILURE() << p.what;
    } catch (const FormatError& e) {
      // The error text must name the field that was damaged.
      EXPECT_NE(e.What().find(p.what), std::string::npos) << e.What();
    }
  }
  EXPECT_EQ(test::SaveScene(t), before);
}

TEST(ScenePersistence, TypeCodesAreChecked) {
  test::TestScene s(32, 24);
  NewBox(s, "a");
  Bytes saved = test::SaveScene(s);
  // The box's type byte follows screen 0's child count; find it by the name that follows it.
  const std::string marker(
      "\x01\x00\x00\x00"
      "a",
      5);
  auto it = std::search(saved.begin(), saved.end(), marker.begin(), marker.end());
  ASSERT_NE(it, saved.end());
  // The marker is a little-endian 1 ahead of the name, and the type byte is the one just before
  // it, as the next assertion confirms.
  const size_t typeAt = static_cast<size_t>(it - saved.begin()) - 1;
  ASSERT_EQ(saved[typeAt], LT_BOX);
  test::TestScene t(32, 24);
  for (uint8_t code : {0, 1, 10, 15, 28, 127}) {
    Bytes bad = saved;
    bad[typeAt] = code;
    EXPECT_THROW(test::LoadScene(t, bad), FormatError) << int(code);
  }
  // The high bit is masked off.
  Bytes high = saved;
  high[typeAt] = LT_BOX | 0x80;
  test::LoadScene(t, high);
  EXPECT_NE(t.FindObjectByName("a"), nullptr);
}

TEST(ScenePersistence, NestingDepthLimit) {
  // One depth at the limit and one past it: the first loads all boxes, the second throws.
  for (int depth : {kMaxSceneDepth, kMaxSceneDepth + 1}) {
    test::TestScene s(32, 24);
    TKovaControl* p = &s.ActiveScreen();
    for (int i = 0; i < depth; ++i)
      p = NewBox(s, "n" + std::to_string(i), p);
    const Bytes saved = test::SaveScene(s);
    test::TestScene t(32, 24);
    if (depth <= kMaxSceneDepth) {
      test::LoadScene(t, saved);
      EXPECT_EQ(t.GetObjectCount(), depth);
    } else {
      EXPECT_THROW(test::LoadScene(t, saved), FormatError);
      // A rejected deep record adds nothing to the fresh scene.
      EXPECT_EQ(t.GetObjectCount(), 0);
    }
  }
}

TEST(ScenePersistence, OldVersionsLeaveNewerFieldsAtCreationValues) {
  // The record is built by hand in version 103 layout: width, height, active screen index, screen
  // 0 with one box (border width, colour and alpha after its control fields), screen 1, no
  // components, then one queued event.
  ByteWriter w;
  w.I32(64);
  w.I32(48);
  w.I32(1);
  test::Control103(w,
             "\x01"
             "BASE0",
             {0, 0, 64, 48}, 1);
  w.U8(LT_BOX);
  test::Control103(w, "old", {10, 20, 40, 60}, 0);
  w.I32(0);    // border width
  w.I32(-1);   // border colour
  w.I32(255);  // alpha
  test::Control103(w,
             "\x01"
             "BASE1",
             {0, 0, 64, 48}, 0);
  w.I32(0);  // components
  w.I32(1);  // one queued event, level as a byte
  WriteSceneString(w, "h.ksb");
  WriteSceneString(w, "old");
  w.U8(PR_ONMOUSEMOVE);
  w.U8(1);
  w.I32(0);
  const Bytes data = w.Take();
  test::TestScene t(64, 48);
  ByteReader r(std::span<const uint8_t>(data), "old.dat");
  t.LoadFromStream(r, 103, 0);
  EXPECT_TRUE(r.AtEnd());
  // The index 1 written third selects the second screen.
  EXPECT_EQ(t.ActiveIndex(), 1);
  auto* old = t.FindParent("old");
  ASSERT_NE(old, nullptr);
  // Priority 7 and the mouse handlers come from what Control103 writes. Sub-priority, tag, key
  // handler, HandleKey and OnIdle are missing from 103 and keep their creation values.
  EXPECT_EQ(old->GetPriority(), 7);
  EXPECT_EQ(old->GetSubPriority(), 0);
  EXPECT_EQ(old->GetTag(), "");
  EXPECT_EQ(old->Handler(PR_ONMOUSEMOVE), "move.ksb");
  EXPECT_EQ(old->Handler(PR_ONMOUSEIN), "in.ksb");
  EXPECT_EQ(old->Handler(PR_ONKEYDOWN), "");
  EXPECT_FALSE(old->HandleKey());
  EXPECT_EQ(old->ScreenRect(), (Rect{10, 20, 40, 60}));
  EXPECT_EQ(old->GetProp(PR_ONIDLE).s, "");
  ASSERT_EQ(t.Events().Size(), 1u);
  // The event's level was read from a single byte.
  EXPECT_EQ(t.Events().Items().front().level, 1);
}

}  // namespace
}  // namespace kova
