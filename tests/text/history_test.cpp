// Message data (document cache, page building), the text history in both modes and the read
// marks, with their saved records.
#include "text/history.h"

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/error.h"
#include "text/history_fixture.h"
#include "text/layout.h"
#include "text/message_box.h"
#include "text/text_scene.h"

namespace kova {
namespace {

using test::TextTitle;

// This is the save version used for current-format round trips. The older formats are tried below
// with versions 112 and 99.
constexpr int kSaveVersion = 134;

// Concatenates the text of character glyphs row by row and skips glyphs of any other type, so a
// laid-out page can be compared as a plain string.
std::string PageText(const TWdPage& page) {
  std::string s;
  for (int r = 0; r < page.RowCount(); ++r)
    for (const TWdGlyph* g : page.Row(r)->Children())
      if (g->Type() == GlyphType::kChar) s += static_cast<const TWdChar*>(g)->Text();
  return s;
}

// Each page holds 20 one-character text inserts, so any command number from 0 to 19 yields a
// document.
TEST(MesDataCache, KeepsFourPagesAndSixteenDocumentsMostRecentFirst) {
  TextTitle title;
  for (const char* name : {"a.ksb", "b.ksb", "c.ksb", "d.ksb", "e.ksb"})
    title.pages[name] = std::vector<std::string>(20, "x");
  const TextPages src = title.Source();
  TMesDataCacheList cache;
  for (const char* name : {"a.ksb", "b.ksb", "c.ksb", "d.ksb"}) ASSERT_TRUE(cache.Lookup(src, name, 0));
  // The name matches "a.ksb" ignoring case, so the lookup hits without a load and the order
  // becomes a, d, c, b.
  ASSERT_TRUE(cache.Lookup(src, "A.KSB", 1));  // found in any case, moves to the front
  EXPECT_EQ(title.loads, 4);
  // Before this lookup the order is a, d, c, b, so loading e evicts b and gives e, a, d, c.
  // Reloading b then raises the load count from 5 to 6.
  ASSERT_TRUE(cache.Lookup(src, "e.ksb", 0));  // the least recent page (b) goes
  EXPECT_EQ(cache.PageNames(), (std::vector<std::string>{"e.ksb", "a.ksb", "d.ksb", "c.ksb"}));
  ASSERT_TRUE(cache.Lookup(src, "b.ksb", 0));
  EXPECT_EQ(title.loads, 6);

  // Seventeen numbers go into one page, but only 16 documents are kept: the newest, 16, is first,
  // and 0, the oldest, is dropped, which leaves 1 last.
  for (int32_t n = 0; n < 17; ++n) ASSERT_TRUE(cache.Lookup(src, "b.ksb", n));
  const std::vector<int32_t> numbers = cache.Numbers("b.ksb");
  ASSERT_EQ(numbers.size(), 16u);
  EXPECT_EQ(numbers.front(), 16);
  EXPECT_EQ(numbers.back(), 1);  // 0 was the least recent
  // A hit on a cached number moves it to the front.
  cache.Lookup(src, "b.ksb", 5);
  EXPECT_EQ(cache.Numbers("b.ksb").front(), 5);
}

// Lookup returns null for an unknown page, for a command that is not a text insert, and for a
// negative index or one past the end of the page.
TEST(MesDataCache, NoDocumentForMissingPagesOrCommands) {
  TextTitle title;
  title.pages["p.ksb"] = {"text", ""};
  const TextPages src = title.Source();
  TMesDataCacheList cache;
  EXPECT_EQ(cache.Lookup(src, "none.ksb", 0), nullptr);
  EXPECT_EQ(cache.Lookup(src, "p.ksb", 1), nullptr);   // not a text insert
  EXPECT_EQ(cache.Lookup(src, "p.ksb", 2), nullptr);   // past the page
  EXPECT_EQ(cache.Lookup(src, "p.ksb", -1), nullptr);
  const TNxWord* doc = cache.Lookup(src, "p.ksb", 0);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Count(), 4);
}

// An element stores its name only when it differs, ignoring case, from the previous element's
// name. An empty name means "same as before", which ResolvedName turns back into the real name.
// The total sums the heights: 10 + 20 + 5 = 35.
TEST(HistData, AddElementStoresARepeatedNameOnce) {
  TKovaHistData g;
  g.AddElement("a.ksb", 1, {}, 10, 0, -1);
  g.AddElement("A.KSB", 2, {}, 20, 0, -1);
  g.AddElement("b.ksb", 3, {}, 5, 0, -1);
  EXPECT_EQ(g.elements[1].name, "");
  EXPECT_EQ(g.ResolvedName(1), "a.ksb");
  EXPECT_EQ(g.elements[2].name, "b.ksb");
  EXPECT_EQ(g.total, 35);
}

// The document is 200 by 100 with a 16 px font and 4 px line spacing. Command 0 of p.ksb is "abc",
// 1 is a comment, 2 is two rows "de" and "fg", and 3 is "hij".
struct BuildFixture {
  TextTitle title;
  TNxWord doc;
  TKovaNewMesData data;
  BuildFixture() {
    doc.settings.width = 200;
    doc.settings.height = 100;
    doc.settings.fontSize = 16;
    doc.settings.lineSpacing = 4;
    title.pages["p.ksb"] = {"abc", "", "de<BR>fg", "hij"};
  }
  // Pages are cleared first, so each Build lays out from scratch rather than adding to the last
  // result.
  void Build(bool flag = false, int32_t offset = 0) {
    doc.ClearPages();
    data.BuildPages(doc, doc.pages, flag, offset, title.Source());
  }
};

TEST(MesDataBuild, OneTextInsertReferenceLaysOutItsRange) {
  BuildFixture f;
  f.data.elements.AddElement("p.ksb", 2, {}, 0, 0, -1);
  f.Build();
  ASSERT_EQ(f.doc.pages.size(), 1u);
  EXPECT_EQ(PageText(*f.doc.pages[0]), "defg");
  EXPECT_EQ(f.doc.pages[0]->RowCount(), 2);
  f.data.elements.Clear();
  // The last two arguments narrow the element to a range of typing positions, which here leaves
  // only the second row.
  f.data.elements.AddElement("p.ksb", 2, {}, 0, 3, 4);  // typing positions 3..4: "fg"
  f.Build();
  EXPECT_EQ(PageText(*f.doc.pages[0]), "fg");
  f.data.elements.Clear();
  // A reference to a page that does not exist produces no page at all.
  f.data.elements.AddElement("gone.ksb", 2, {}, 0, 0, -1);
  f.Build();
  EXPECT_TRUE(f.doc.pages.empty());
}

// All elements are laid out onto one page starting at the offset. The comment command adds
// nothing, and the build stops at the missing page, so the element after it is never laid out.
TEST(MesDataBuild, HistoryElementsStackFromTheOffsetAndStopAtAMissingPage) {
  BuildFixture f;
  f.data.elements.AddElement("p.ksb", 0, {}, 20, 0, -1);
  f.data.elements.AddElement("p.ksb", 1, {}, 20, 0, -1);  // no text insert: skipped
  f.data.elements.AddElement("p.ksb", 3, {}, 20, 0, -1);
  f.data.elements.AddElement("gone.ksb", 0, {}, 20, 0, -1);
  f.data.elements.AddElement("p.ksb", 0, {}, 20, 0, -1);  // after the missing page: not built
  f.Build(false, -7);
  ASSERT_EQ(f.doc.pages.size(), 1u);
  const TWdPage& page = *f.doc.pages[0];
  EXPECT_EQ(PageText(page), "abchij");
  ASSERT_EQ(page.RowCount(), 2);
  EXPECT_EQ(page.Row(0)->y, -7);
  // Consecutive rows are separated by the first row's height plus the 4 px line spacing.
  EXPECT_EQ(page.Row(1)->y, page.Row(0)->y + page.Row(0)->height + 4);
}

// Each reference lays out one page of its command in a box of the given width and height. Command
// 2 now has three rows, and in a 20 px box page 1 holds only "fg". The reference asking for page 5
// adds nothing.
TEST(MesDataBuild, ReferencesTakeTheirPageAndSkipPagesTheTextNoLongerHas) {
  BuildFixture f;
  f.title.pages["p.ksb"][2] = "de<BR>fg<BR>hi";
  f.doc.settings.width = 77;
  f.data.AddReference({"p.ksb", 2, 1, 200, 20});   // page 1 of a box 20 high: "fg"
  f.data.AddReference({"p.ksb", 0, 5, 200, 30});   // page 5 does not exist: adds nothing
  f.data.AddReference({"p.ksb", 3, 0, 200, 30});
  f.Build(false);
  ASSERT_EQ(f.doc.pages.size(), 1u);
  const TWdPage& page = *f.doc.pages[0];
  EXPECT_EQ(PageText(page), "fghij");
  ASSERT_EQ(page.RowCount(), 2);
  EXPECT_EQ(page.Row(0)->y, 0);
  // With the flag false, each reference's rows are placed by the box heights: 0, then 20 + 30 =
  // 50.
  EXPECT_EQ(page.Row(1)->y, 20 + 30);  // by the boxes' heights
  EXPECT_EQ(f.doc.settings.width, 77);  // restored
  // With the flag true, rows are placed by their own height plus the line spacing.
  f.Build(true);
  EXPECT_EQ(f.doc.pages[0]->Row(1)->y, f.doc.pages[0]->Row(0)->height + 4);  // by the rows

  f.data.ClearReferences();
  // A page of -1 takes every page of the command, which gives three one-row pages.
  f.data.AddReference({"p.ksb", 2, -1, 200, 20});  // one reference without a page: all pages
  f.Build();
  EXPECT_EQ(f.doc.pages.size(), 3u);
}

// ---- History ----

struct HistoryFixture {
  // p.ksb holds six one-word commands and q.ksb holds one. The format is read through a lambda on
  // each use, so a test may change f.format after construction.
  TextTitle title;
  TKovaNewHistory history;
  HistoryFormat format{};
  HistoryFixture() {
    title.pages["p.ksb"] = {"one", "two", "three", "four", "five", "six"};
    title.pages["q.ksb"] = {"seven"};
    history.SetSources(title.Source(), [this] { return format; });
  }
  // Each Add records and then commits for the same box, so every call becomes one history record.
  void Add(const std::string& key, int32_t number, const std::string& box = "mes") {
    history.Record(box, 200, 50, key, {}, 0, 0, -1, number);
    history.Commit(box);
  }
};

// An all-zero format keeps the history in reference mode. "P.KSB" repeats the previous name
// ignoring case, so record 1 is stored with an empty name.
TEST(History, ReferenceModeStoresNamesOnceAndKeepsTheCapacity) {
  HistoryFixture f;
  f.Add("p.ksb", 0);
  f.Add("P.KSB", 1);
  f.Add("q.ksb", 0);
  EXPECT_FALSE(f.history.LayoutMode());
  ASSERT_EQ(f.history.EntryCount(), 3);
  EXPECT_EQ(f.history.HistoryCount(), 3);
  EXPECT_EQ(f.history.Records()[1].name, "");
  EXPECT_EQ(f.history.RecordName(1), "p.ksb");
  EXPECT_EQ(f.history.Records()[1].width, 200);

  // At capacity 3 the fourth record pushes out the oldest one. The new first record had an empty
  // name, so it is given its resolved name "p.ksb".
  f.history.SetCapacity(3);
  f.Add("q.ksb", 1);
  ASSERT_EQ(f.history.EntryCount(), 3);
  EXPECT_EQ(f.history.RecordName(0), "p.ksb");  // the kept record takes its resolved name
  EXPECT_EQ(f.history.Records()[0].number, 1);
  EXPECT_EQ(f.history.Records()[2].name, "");
}

// A pending record is committed only by the box that made it. A commit from another box leaves it
// waiting, and a second commit finds nothing to add.
TEST(History, CommitOnlyForTheBoxThatMadeTheRecord) {
  HistoryFixture f;
  f.history.Record("mes", 200, 50, "p.ksb", {}, 0, 0, -1, 0);
  f.history.Commit("other");
  EXPECT_EQ(f.history.EntryCount(), 0);
  EXPECT_TRUE(f.history.HasPending());
  f.history.Commit("mes");
  EXPECT_EQ(f.history.EntryCount(), 1);
  f.history.Commit("mes");  // nothing waits any more
  EXPECT_EQ(f.history.EntryCount(), 1);
}

// A nonzero format switches the history to layout mode, where records are grouped by the history
// height. One record is one row plus the 4 px line spacing.
TEST(History, LayoutModeGroupsByTheHistoryHeightAndKeepsTheCapacity) {
  HistoryFixture f;
  f.format = {16, 0, 0, 300, 1000, 4};
  f.Add("p.ksb", 0);
  ASSERT_TRUE(f.history.LayoutMode());
  ASSERT_EQ(f.history.Groups().size(), 1u);
  const int32_t h = f.history.Groups()[0].total;  // one row and the line spacing
  ASSERT_GT(h, 4);

  // A history two and a half records high: two share a group, the third opens one.
  f.history.Clear();
  // The height is 2.5 records, so a group holds two and the third opens a new one. Five records
  // give groups of 2, 2 and 1, EntryCount counts groups, and HistoryCount is 5h.
  f.format[kHistHeight] = h * 5 / 2;
  for (int32_t n = 0; n < 5; ++n) f.Add("p.ksb", n);
  ASSERT_EQ(f.history.Groups().size(), 3u);
  EXPECT_EQ(f.history.Groups()[0].elements.size(), 2u);
  EXPECT_EQ(f.history.Groups()[0].elements[1].name, "");  // same page: stored once
  EXPECT_EQ(f.history.Groups()[2].elements.size(), 1u);
  EXPECT_EQ(f.history.EntryCount(), 3);
  EXPECT_EQ(f.history.HistoryCount(), 5 * h);

  // With capacity 2, q.ksb fills the last group and p.ksb 5 opens a fourth. The oldest groups go,
  // leaving the group that starts with record 4 first.
  f.history.SetCapacity(2);
  f.Add("q.ksb", 0);  // joins the last group
  f.Add("p.ksb", 5);  // a fourth group: the oldest go
  ASSERT_EQ(f.history.Groups().size(), 2u);
  EXPECT_EQ(f.history.Groups()[0].elements[0].number, 4);
}

// Command 40 does not exist, so in layout mode the record stays pending and nothing is added. A
// record for a file that does not exist is dropped instead.
TEST(History, LayoutModeKeepsTheRecordWhenTheCommandIsMissing) {
  HistoryFixture f;
  f.format = {16, 0, 0, 300, 1000, 4};
  f.history.Record("mes", 200, 50, "p.ksb", {}, 0, 0, -1, 40);
  f.history.Commit("mes");
  EXPECT_TRUE(f.history.HasPending());
  EXPECT_EQ(f.history.EntryCount(), 0);
  f.history.Record("mes", 200, 50, "gone.ksb", {}, 0, 0, -1, 0);
  f.history.Commit("mes");  // no such file: the record is dropped
  EXPECT_FALSE(f.history.HasPending());
}

// SelectHistory lays the groups end to end and picks every element that overlaps [first, first +
// count). It returns the first picked element's top relative to the view: for first = 100, element
// 0 (0..150) starts 100 above it, so the offset is -100. For first = -50, element 0 starts 50
// below the view, so the offset is +50.
TEST(History, SelectPicksTheElementsOfAPixelRange) {
  // Two groups of two elements of 150 pixels: the strip is 0..600.
  std::vector<TKovaHistData> groups(2);
  for (int32_t n = 0; n < 4; ++n)
    groups[static_cast<size_t>(n / 2)].AddElement("p.ksb", n, {}, 150, 0, -1);
  struct Case {
    int64_t first, count;
    int32_t offset;
    std::vector<int32_t> numbers;
  };
  const Case cases[] = {
      {0, 150, 0, {0}},
      {100, 100, -100, {0, 1}},
      {150, 300, 0, {1, 2}},
      {299, 2, -149, {1, 2}},
      {450, 1000, 0, {3}},
      {600, 10, 0, {}},
      {-50, 60, 50, {0}},  // a view above the strip starts below its top
  };
  for (const Case& c : cases) {
    TKovaHistData target;
    const int32_t offset = SelectHistory(groups, c.first, c.count, target);
    std::vector<int32_t> numbers;
    for (const auto& e : target.elements) numbers.push_back(e.number);
    EXPECT_EQ(numbers, c.numbers) << c.first << "+" << c.count;
    // The offset is checked only when something was picked. The last picked element's name must
    // resolve even when it was stored empty in its group.
    if (!c.numbers.empty()) {
      EXPECT_EQ(offset, c.offset) << c.first;
      EXPECT_EQ(target.ResolvedName(target.elements.size() - 1), "p.ksb");
    }
  }
}

TEST(History, ShowPutsARangeIntoABox) {
  test::TextScene scene;
  HistoryFixture f;
  auto* box = scene.Add<TKovaMes>("mes");
  box->SetProp(PR_WIDTH, PropValue::Int(200));
  box->SetProp(PR_HEIGHT, PropValue::Int(300));
  // The box's pages come from the same title as the history's.
  for (int32_t n = 0; n < 6; ++n) f.Add("p.ksb", n);
  TextTitle& title = f.title;
  // Files answer existence from the title and never return any content, while pages come through
  // loadPage from the same title.
  struct BoxSource : TitleFiles {
    TextTitle* title;
    bool FileExists(const std::string& n) override { return title->pages.count(n) > 0; }
    std::optional<Bytes> ReadFile(const std::string&) override { return std::nullopt; }
  } files;
  files.title = &title;
  scene.services.files = &files;
  scene.services.loadPage = [&title](const std::string& n) { return title.Load(n); };

  // The box receives one reference for each of the two entries, is marked as showing history, and
  // lays them out onto a single page.
  f.history.Show(4, 5, *box);
  EXPECT_EQ(box->ReadMarkState(), TKovaMes::kShowingHistory);
  ASSERT_EQ(box->MessageData().references.size(), 2u);  // entries 4 and 5 of 6
  EXPECT_EQ(box->MessageData().references[0].name, "p.ksb");
  ASSERT_EQ(box->PageCount(), 1);
  EXPECT_EQ(box->PageIndex(), 0);
  EXPECT_EQ(PageText(*box->Document().pages[0]), "fivesix");
}

// ---- Read marks ----

TEST(ReadList, MarksCountOnlyForTheirKeyAndTheBoxThatSetThem) {
  // A mark is pending until the box that set it commits it. IsRead compares the key ignoring case
  // and takes the two numbers in the opposite order to SetPending, so (1, 7) passed to IsRead does
  // not match.
  TKovaReadList list;
  list.SetPending("mes", "p.ksb", 1, 7);
  list.CommitPending("other");
  EXPECT_TRUE(list.HasPending());
  EXPECT_FALSE(list.IsRead("p.ksb", 7, 1));
  list.CommitPending("mes");
  EXPECT_TRUE(list.IsRead("p.ksb", 7, 1));
  EXPECT_TRUE(list.IsRead("P.KSB", 7, 1));
  EXPECT_FALSE(list.IsRead("q.ksb", 7, 1));
  EXPECT_FALSE(list.IsRead("p.ksb", 1, 7));
  // Committing the same key and pair again leaves one mark.
  list.SetPending("mes", "p.ksb", 1, 7);
  list.CommitPending("mes");  // the same pair is kept once
  list.Clear();
  EXPECT_FALSE(list.IsRead("p.ksb", 7, 1));
  EXPECT_EQ(list.Count(), 0);
}

// ---- Saved records ----

Bytes Saved(const auto& object) {
  // Serialises through SaveToStream, so that objects can be compared byte for byte.
  ByteWriter w;
  object.SaveToStream(w);
  return w.Take();
}

// Every cut of a record fails with FormatError and leaves the object as it was.
template <typename T>
void ExpectCutsFail(const Bytes& full, int version) {
  // Each prefix shorter than the full record must throw FormatError and leave the object saving as
  // a fresh one, which shows that a failed load changes nothing.
  for (size_t n = 0; n < full.size(); ++n) {
    T object;
    const Bytes before = Saved(object);
    ByteReader r(std::span<const uint8_t>(full.data(), n), "save.dat");
    EXPECT_THROW(object.LoadFromStream(r, version), FormatError) << n;
    EXPECT_EQ(Saved(object), before) << n;
  }
}

// There are two committed records, a capacity of 9 and a record still pending. The load must
// consume every byte, and saving again must reproduce the same bytes.
TEST(TextRecordsSave, HistoryRoundTripsByteForByte) {
  HistoryFixture f;
  f.Add("p.ksb", 0);
  f.Add("p.ksb", 1);
  f.history.SetCapacity(9);
  f.history.Record("mes", 200, 50, "q.ksb", "a=1", 2, 0, -1, 0);
  const Bytes saved = Saved(f.history);
  TKovaNewHistory loaded;
  ByteReader r(saved, "save.dat");
  loaded.LoadFromStream(r, kSaveVersion);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(Saved(loaded), saved);
  EXPECT_EQ(loaded.Capacity(), 9);
  EXPECT_EQ(loaded.RecordName(1), "p.ksb");
  ExpectCutsFail<TKovaNewHistory>(saved, kSaveVersion);

  // Layout-mode groups go along.
  HistoryFixture g;
  g.format = {16, 0, 0, 300, 1000, 4};
  g.Add("p.ksb", 0);
  g.Add("q.ksb", 0);
  const Bytes groups = Saved(g.history);
  TKovaNewHistory again;
  ByteReader r2(groups, "save.dat");
  again.LoadFromStream(r2, kSaveVersion);
  EXPECT_TRUE(again.LayoutMode());
  EXPECT_EQ(again.Groups(), g.history.Groups());
  EXPECT_EQ(Saved(again), groups);
}

// In the version 112 format each field is stored as a column over all records, after a leading
// string that is not kept. Record 1 takes the second value of each column: name "", 4, 1 and the
// size pair 210, 60.
TEST(TextRecordsSave, OldHistoryRecordsAreReadByColumn) {
  ByteWriter w;
  w.LpString("discarded");
  w.U32(2);
  w.LpString("p.ksb");
  w.LpString("");
  w.I32(3);
  w.I32(4);
  w.I32(0);
  w.I32(1);
  for (int32_t v : {200, 50, 210, 60}) w.I32(v);
  w.LpString("");
  for (int k = 0; k < 4; ++k) w.I32(0);
  w.LpString("");
  const Bytes old = w.Take();
  TKovaNewHistory h;
  ByteReader r(old, "save.dat");
  h.LoadFromStream(r, 112);
  EXPECT_TRUE(r.AtEnd());
  ASSERT_EQ(h.Records().size(), 2u);
  // Record 1's stored name is empty, and RecordName resolves it to the name of record 0.
  EXPECT_EQ(h.Records()[1], (THistoryOldData{"", 4, 1, 210, 60}));
  EXPECT_EQ(h.RecordName(1), "p.ksb");
}

// A leading count of 0xFFFFFFFF or 1000 followed by only 64 bytes must make each of the three
// loaders throw FormatError.
TEST(TextRecordsSave, CountsBeyondTheDataFail) {
  for (uint32_t huge : {0xFFFFFFFFu, 1000u}) {
    ByteWriter w;
    w.U32(huge);
    w.Raw(Bytes(64, 0));
    const Bytes b = w.Take();
    {
      TKovaNewHistory h;
      ByteReader r(b, "save.dat");
      EXPECT_THROW(h.LoadFromStream(r, kSaveVersion), FormatError);
    }
    {
      TKovaReadList list;
      ByteReader r(b, "status");
      EXPECT_THROW(list.LoadFromStream(r, kSaveVersion), FormatError);
    }
    {
      TKovaNewMesData data;
      ByteReader r(b, "save.dat");
      EXPECT_THROW(data.LoadFromStream(r, kSaveVersion), FormatError);
    }
  }
}

// Two marks go under p.ksb and one under q.ksb, and a fourth mark stays pending. The loaded list
// must save to the same bytes, and IsRead("p.ksb", 11, 1) matches SetPending("mes", "p.ksb", 1,
// 11).
TEST(TextRecordsSave, ReadListAndMessageDataRoundTrip) {
  TKovaReadList list;
  for (int32_t n = 0; n < 3; ++n) {
    list.SetPending("mes", n == 2 ? "q.ksb" : "p.ksb", n, 10 + n);
    list.CommitPending("mes");
  }
  list.SetPending("mes", "r.ksb", 4, 5);
  const Bytes saved = Saved(list);
  TKovaReadList loaded;
  ByteReader r(saved, "status");
  loaded.LoadFromStream(r, kSaveVersion);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(Saved(loaded), saved);
  EXPECT_TRUE(loaded.IsRead("p.ksb", 11, 1));
  ExpectCutsFail<TKovaReadList>(saved, kSaveVersion);
  // Status data older than 100 holds no read marks: the list is emptied and nothing is read.
  ByteReader old(saved, "status");
  // Below version 100 the loader clears the list and reads nothing, so the reader stays at
  // position 0.
  loaded.LoadFromStream(old, 99);
  EXPECT_EQ(loaded.Count(), 0);
  EXPECT_EQ(old.Pos(), 0u);

  // References and history elements are saved together, and the loaded data must compare equal and
  // save to the same bytes.
  TKovaNewMesData data;
  data.AddReference({"p.ksb", 1, 2, 3, 4});
  data.AddReference({"q.ksb", 5, 6, 7, 8});
  data.elements.AddElement("p.ksb", 1, "v=1", 20, 0, -1);
  const Bytes md = Saved(data);
  TKovaNewMesData back;
  ByteReader r3(md, "save.dat");
  back.LoadFromStream(r3, kSaveVersion);
  EXPECT_EQ(back, data);
  EXPECT_EQ(Saved(back), md);
  ExpectCutsFail<TKovaNewMesData>(md, kSaveVersion);
}

}  // namespace
}  // namespace kova
