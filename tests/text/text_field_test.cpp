// Text fields in a scene: what typing does to the text and the caret, what read-only, paused
// and hidden fields refuse, which field takes the keyboard, bounds, records and drawing.
#include "text/text_field.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/cp932.h"
#include "gfx/dibx.h"
#include "scene/box.h"
#include "scene/test_scene.h"
#include "text/font_pixels.h"
#include "text/text_scene.h"

namespace kova {
namespace {

// Converts UTF-8 test text to CP932, the byte form the fields store. Carets below are byte
// offsets, so each kana counts 2 and a line break 2.
std::string Sjis(const char* utf8) {
  return cp932::FromUtf8(utf8).value();
}

class Fields : public ::testing::Test {
 protected:
  // glyphs_ is declared before scene_, so it is built first and destroyed last, outliving every
  // field that draws through it.
  Fields() { scene_.services.glyphs = &glyphs_; }

  // Adds a field to the active screen at x 10 and the given top, 200 wide and 60 high.
  template <typename T>
  T* Field(const std::string& name, int32_t top = 10) {
    auto* f = scene_.Add<T>(name);
    f->SetBounds(10, top, 200, 60);
    return f;
  }
  // Feeds one text input of CP932 bytes; Press feeds one virtual-key code with no text.
  static void Type(TKovaTextField& f, const std::string& cp932) {
    f.TakeTyping({FieldInput::kText, 0, cp932, 0});
  }
  static void Press(TKovaTextField& f, int vk) { f.TakeTyping({FieldInput::kKey, vk, {}, 0}); }

  TFontPixelManager glyphs_;
  test::TextScene scene_;
};

TEST_F(Fields, KeysEditWholeCharactersAndLines) {
  auto* memo = Field<TKovaMemo>("m");
  // In bytes the text is あ (2), a, い (2), with the caret at 5. Two Lefts put the caret at 2, and
  // Backspace removes both bytes of あ, leaving it at 0.
  Type(*memo, Sjis("あaい"));
  Press(*memo, 0x25);  // Left: before い
  Press(*memo, 0x25);  // before a
  Press(*memo, 0x08);  // Backspace takes あ whole
  EXPECT_EQ(memo->Text(), Sjis("aい"));
  EXPECT_EQ(memo->Caret(), 0u);
  Press(*memo, 0x2E);  // Delete takes a
  Press(*memo, 0x27);  // Right past い
  EXPECT_EQ(memo->Caret(), 2u);
  // Return inserts \r\n after い, so b ends up on the second line, which starts at byte 4. Up from
  // there goes back to 0, and End goes to 2.
  Press(*memo, 0x0D);
  Type(*memo, "b");
  EXPECT_EQ(memo->Text(), Sjis("い") + "\r\nb");
  Press(*memo, 0x24);  // Home of the second line
  EXPECT_EQ(memo->Caret(), 4u);
  Press(*memo, 0x26);  // Up
  EXPECT_EQ(memo->Caret(), 0u);
  Press(*memo, 0x23);  // End of the first line
  EXPECT_EQ(memo->Caret(), 2u);
  Press(*memo, 0x27);  // Right steps over the whole line break
  EXPECT_EQ(memo->Caret(), 4u);
  Press(*memo, 0x08);  // Backspace takes it whole
  EXPECT_EQ(memo->Text(), Sjis("い") + "b");
  // The edit keeps one line: Return and Escape never reach it, nor do pasted breaks.
  auto* edit = Field<TKovaEdit>("e", 100);
  Type(*edit, "x\r\ny");
  Press(*edit, 0x0D);
  Press(*edit, 0x1B);
  EXPECT_EQ(edit->Text(), "xy");
}

TEST_F(Fields, ReadOnlyPausedAndHiddenFieldsRefuseTyping) {
  const struct {
    const char* name;
    int code;
  } cases[] = {{"read-only", PR_READONLY}, {"paused", PR_PAUSED}, {"hidden", PR_VISIBLE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* f = Field<TKovaEdit>(c.name);
    f->SetProp(PR_ONNOTIFY, PropValue::Str("k.ksb"));
    f->SetProp(PR_TEXT, PropValue::Str("ab"));
    // True sets read-only or paused; in the hidden case false clears PR_VISIBLE. Either way the
    // field is disabled.
    f->SetProp(c.code, PropValue::Bool(c.code != PR_VISIBLE));
    Type(*f, "c");
    Press(*f, 0x08);
    // A composition input is refused too, leaving no preedit text and no caret for the input
    // method.
    f->TakeTyping({FieldInput::kCompose, 0, "z", 1});
    EXPECT_EQ(f->Text(), "ab");
    EXPECT_EQ(f->Preedit(), "");
    EXPECT_FALSE(f->TextInputCaret().has_value());
    // A read-only field still reports its keys; paused and hidden ones hear none.
    EXPECT_EQ(scene_.Events().Size(), c.code == PR_READONLY ? 1u : 0u);
    scene_.Events().Clear();
    scene_.DeleteObject(f);
  }
}

TEST_F(Fields, AFlipHidesAFieldAndTheNextShowsItAgain) {
  auto* f = Field<TKovaEdit>("e");
  EXPECT_TRUE(f->IsShowing());
  scene_.Flip();
  EXPECT_FALSE(f->IsShowing());
  // Typing into the field while a flip has hidden it is ignored.
  Type(*f, "x");
  EXPECT_EQ(f->Text(), "");
  scene_.Flip();
  EXPECT_TRUE(f->IsShowing());
  auto* box = scene_.Add<TKovaBox>("box");
  f->SetParent(box);
  box->SetVisible(false);
  EXPECT_FALSE(f->IsShowing()) << "under a hidden parent";
}

TEST_F(Fields, AShownFieldTakesTheKeyboardOnlyFromNoOtherField) {
  auto* first = Field<TKovaEdit>("a");
  // After one frame the only shown field takes the keyboard.
  scene_.Step(1);
  EXPECT_EQ(scene_.Focus(), first);
  auto* second = Field<TKovaEdit>("b", 100);
  scene_.Step(1);
  EXPECT_EQ(scene_.Focus(), first) << "the second does not take it away";
  scene_.SetFocus(second);
  scene_.Step(3);
  EXPECT_EQ(scene_.Focus(), second);
  // Deleting the focused field leaves no focus; it does not fall back to the first field.
  scene_.DeleteObject(second);
  EXPECT_EQ(scene_.Focus(), nullptr);
}

TEST_F(Fields, TextIsBoundedAndNeverCutInsideACharacter) {
  auto* f = Field<TKovaMemo>("m");
  f->SetProp(PR_TEXT, PropValue::Str(std::string("a\0b", 3) + "\x82"));
  EXPECT_EQ(f->Text(), "ab") << "NUL dropped, a lone lead byte at the end cut";
  // 70,000 bytes exceed kMaxTextBytes, so the text is cut to that size, and typing at the limit
  // adds nothing.
  f->SetProp(PR_TEXT, PropValue::Str(std::string(70'000, 'x')));
  EXPECT_EQ(f->Text().size(), TKovaTextField::kMaxTextBytes);
  Type(*f, "y");
  EXPECT_EQ(f->Text().size(), TKovaTextField::kMaxTextBytes);
  // A negative font height is stored as its magnitude.
  f->SetProp(PR_FONTHEIGHT, PropValue::Int(-20));
  EXPECT_EQ(f->GetProp(PR_FONTHEIGHT).i, 20);
  EXPECT_TRUE(f->GetProp(PR_HANDLEKEY).b);
}

TEST_F(Fields, AFieldFarLargerThanAnyScreenStillDraws) {
  auto* f = Field<TKovaMemo>("huge");
  // Bounds far beyond the 64 by 48 target must be clipped when drawing, with no exception thrown.
  f->SetBounds(0, 0, 40, 40'000);
  Type(*f, "abc");
  TDIBX screen(64, 48, 32);
  EXPECT_NO_THROW(f->Draw(screen));
  f->SetBounds(0, 0, 100'000, 100'000);
  EXPECT_NO_THROW(f->Draw(screen));
}

TEST_F(Fields, RecordsRoundTripThroughTheSetters) {
  for (bool memo : {false, true}) {
    SCOPED_TRACE(memo);
    // Each kind is filled through the setters, saved, loaded into a fresh object at
    // kSceneDataVersion and saved again. The two records must match byte for byte.
    TKovaTextField* f =
        memo ? static_cast<TKovaTextField*>(Field<TKovaMemo>("m")) : Field<TKovaEdit>("e");
    f->SetProp(PR_TEXT, PropValue::Str(Sjis("ねこ") + "\r\nz"));
    f->SetProp(PR_FONTHEIGHT, PropValue::Int(20));
    f->SetProp(PR_FONTSTYLE, PropValue::Int(5));
    f->SetProp(PR_FONTCOLOR, PropValue::Int(0x123456));
    f->SetProp(PR_COLOR, PropValue::Int(0xFFEEDD));
    f->SetProp(PR_READONLY, PropValue::Bool(true));
    f->SetProp(PR_HALIGN, PropValue::Int(2));
    f->SetProp(PR_ONNOTIFY, PropValue::Str("k.ksb"));
    ByteWriter w;
    f->SaveToStream(w);
    TKovaTextField* back =
        memo ? static_cast<TKovaTextField*>(scene_.Make<TKovaMemo>()) : scene_.Make<TKovaEdit>();
    ByteReader r(std::span<const uint8_t>(w.Data()), "save.dat");
    back->LoadFromStream(r, kSceneDataVersion, 0);
    EXPECT_EQ(r.Left(), 0u);
    ByteWriter again;
    back->SaveToStream(again);
    EXPECT_EQ(again.Data(), w.Data());
    // Horizontal alignment survives only in a memo; an edit reads back 0.
    EXPECT_EQ(back->GetProp(PR_HALIGN).i, memo ? 2 : 0);
    EXPECT_TRUE(back->GetProp(PR_READONLY).b);
  }
}

TEST_F(Fields, DrawsItsBackgroundGlyphsAndCaret) {
  auto* f = Field<TKovaEdit>("e");
  f->SetProp(PR_FONTCOLOR, PropValue::Int(0x0000FF));
  Type(*f, "W");
  // One frame lets the only field take the keyboard, which the caret needs.
  scene_.Step(1);
  TDIBX screen(320, 240, 32);
  screen.Fill(0x112233);
  f->Draw(screen);
  int white = 0, ink = 0, caret = 0;
  for (int32_t y = 10; y < 70; ++y)
    for (int32_t x = 10; x < 210; ++x) {
      // Pixels read as 0xRRGGBB. The ink count takes strongly red pixels with low green and blue,
      // and the caret count takes pure black ones, within the field's 200 by 60 area.
      const uint32_t c = screen.GetPixel(x, y) & 0xFFFFFF;
      white += c == 0xFFFFFF;
      ink += (c >> 16) > 0xE0 && (c & 0xFF) < 0x90 && (c >> 8 & 0xFF) < 0x90;
      caret += c == 0;
    }
  EXPECT_GT(white, 100 * 50) << "colour -1 is white";
  EXPECT_GT(ink, 10) << "the glyph in the font colour (a COLORREF: 0x0000FF is red)";
  EXPECT_GT(caret, 5) << "the caret while it has the keyboard";
  EXPECT_EQ(screen.GetPixel(5, 5) & 0xFFFFFF, 0x112233u) << "nothing outside";
}

// With KOVA_WRITE_FIELD_SEEDS=DIR set, also leaves a saved scene with an edit and a memo holding
// Japanese text in DIR as a seed for the scene-records harness (a leading byte 34 selects data
// version 134 there).
TEST(FieldRecords, SeedsForFuzzing) {
  TFontPixelManager glyphs;
  test::TextScene scene(64, 48), back(64, 48);
  scene.services.glyphs = back.services.glyphs = &glyphs;
  auto* edit = scene.Add<TKovaEdit>("e");
  edit->SetBounds(2, 2, 40, 14);
  edit->SetProp(PR_TEXT, PropValue::Str(Sjis("ねこ") + "abc"));
  edit->SetProp(PR_ONNOTIFY, PropValue::Str("k.ksb"));
  auto* memo = scene.Add<TKovaMemo>("m");
  memo->SetBounds(2, 20, 50, 26);
  memo->SetProp(PR_TEXT,
                PropValue::Str(Sjis("あいうえお") + "\r\n" + Sjis("かきくけこさしすせそ")));
  memo->SetProp(PR_HALIGN, PropValue::Int(2));
  memo->SetProp(PR_FONTHEIGHT, PropValue::Int(-10));
  // A byte of 34 goes in front for the harness. The load and re-save below use the bytes without
  // it and must match.
  Bytes data = test::SaveScene(scene);
  data.insert(data.begin(), 34);
  EXPECT_NO_THROW(test::LoadScene(back, Bytes(data.begin() + 1, data.end())));
  EXPECT_EQ(test::SaveScene(back), Bytes(data.begin() + 1, data.end()));
  // The seed file is written only when the variable is set, so ordinary runs leave no file behind.
  if (const char* dir = std::getenv("KOVA_WRITE_FIELD_SEEDS"))
    std::ofstream(std::filesystem::path(dir) / "fields.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

}  // namespace
}  // namespace kova
