/*
 * Pins the behaviour of the common containers and helpers: the case-folding hashed name
 * collection, the integer and string lists, separator splitting, the seeded generator with its
 * draw-once pool, the path parser, the clip-rectangle list and Rect offsets. Several cases use
 * double-byte characters whose trail byte looks like an ASCII letter, comma or backslash. They
 * check that such a byte is neither case-folded nor taken as a separator.
 */
#include <gtest/gtest.h>

#include "common/clip_list.h"
#include "common/hash_collection.h"
#include "common/lists.h"
#include "common/nx_random.h"
#include "common/path_parser.h"

namespace kova {
namespace {

// The collection takes ownership of the new item and returns a reference to the stored one, so a
// test can rename it later.
THashCollectionItem& AddNamed(THashCollection& c, const std::string& name) {
  return c.Add(std::make_unique<THashCollectionItem>(name));
}

// Worked case: "AB" folds to "ab", giving 2*16 + 97 + 97 = 226.
TEST(HashCollection, BucketFormula) {
  // (length * 16 + first byte + second-to-last byte) mod 256, on the folded name.
  EXPECT_EQ(THashCollection::BucketOf("AB"), (2 * 16 + 'a' + 'a') % 256);
  EXPECT_EQ(THashCollection::BucketOf("abc"), (3 * 16 + 'a' + 'b') % 256);
  // A one-byte name hashes to its length term alone, 16, so neither byte term is added; an empty
  // name gives 0.
  EXPECT_EQ(THashCollection::BucketOf("x"), 16);
  EXPECT_EQ(THashCollection::BucketOf(""), 0);
  // A trail byte keeps its case: "ア" + "x" has 0x41 second to last.
  EXPECT_EQ(THashCollection::BucketOf("\x83\x41x"), (3 * 16 + 0x83 + 0x41) % 256);
}

// Lookup ignores ASCII case, and of two items with the same folded name the later one is found:
// "b.KSB" gives 2, not 1. After Delete(2) the earlier duplicate is found again, and each later
// item moves down one place with its Index() following.
TEST(HashCollection, LaterDuplicateFoundFirstAndIndexesFollowDeletes) {
  THashCollection c;
  AddNamed(c, "a.ksb");
  AddNamed(c, "B.KSB");
  AddNamed(c, "b.ksb");
  AddNamed(c, "c.ksb");
  EXPECT_EQ(c.IndexOf("b.KSB"), 2);
  EXPECT_EQ(c.IndexOf("\x83\x41"), -1);
  c.Delete(2);
  EXPECT_EQ(c.IndexOf("b.ksb"), 1);
  EXPECT_EQ(c.IndexOf("C.ksb"), 2);
  EXPECT_EQ(c.At(2).Index(), 2);
  c.Delete(0);
  EXPECT_EQ(c.IndexOf("c.ksb"), 1);
  EXPECT_EQ(c.IndexOf("a.ksb"), -1);
}

// SetName rehashes the item: the old name no longer finds it, and the new name is found in any
// case.
TEST(HashCollection, RenameMovesBetweenBuckets) {
  THashCollection c;
  auto& item = AddNamed(c, "first");
  AddNamed(c, "other");
  item.SetName("a much longer name");
  EXPECT_EQ(c.IndexOf("first"), -1);
  EXPECT_EQ(c.IndexOf("A MUCH LONGER NAME"), 0);
  EXPECT_EQ(c.IndexOf("other"), 1);
}

// The two names differ only in the case of the trail byte (0x61 against 0x41), and each still
// finds its own item.
TEST(HashCollection, DoubleByteNamesStayDistinct) {
  THashCollection c;
  AddNamed(c, "\x83\x61");  // ヂ
  AddNamed(c, "\x83\x41");  // ア
  EXPECT_EQ(c.IndexOf("\x83\x61"), 0);
  EXPECT_EQ(c.IndexOf("\x83\x41"), 1);
}

// Set past the end pads the gap with zeros, and Get past Count returns 0 instead of failing.
TEST(Lists, IntListPadsWithZeros) {
  TIntList l;
  l.Set(3, 9);
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Get(0), 0);
  EXPECT_EQ(l.Get(3), 9);
  EXPECT_EQ(l.Get(10), 0);
}

TEST(Lists, ArrayStringRoundTripAndBadCounts) {
  TArrayString a;
  a.Add("one");
  a.Add("");
  a.Add("\x95\x5C");
  ByteWriter w;
  a.Write(w);
  // 4 bytes for the count, then each string as a 4-byte length plus its bytes: "one" is 7, "" is 4
  // and the two-byte string is 6, 21 in all.
  EXPECT_EQ(w.Size(), 4u + 7 + 4 + 6u);
  ByteReader r(w.Data(), "s");
  auto b = TArrayString::Read(r);
  ASSERT_EQ(b.Count(), 3);
  EXPECT_EQ(b.Get(2), "\x95\x5C");
  // A count of 0x0FFFFFFF strings with nothing behind it is refused with FormatError.
  const Bytes huge = {0xFF, 0xFF, 0xFF, 0x0F};
  ByteReader bad(huge, "s");
  EXPECT_THROW(TArrayString::Read(bad), FormatError);
}

TEST(Lists, TabStringsSplit) {
  TTabStrings t("a\t\tb\x95\tc");  // 95 09 is not a character pair: 09 is no trail byte
  EXPECT_EQ(t.Count(), 3);
  TTabStrings u("x,\x95,y,", ',');  // "\x95," is one double-byte character
  ASSERT_EQ(u.Count(), 3);
  EXPECT_EQ(u[0], "x");
  EXPECT_EQ(u[1], "\x95,y");
  EXPECT_EQ(u[2], "");
  // An index past the end reads as an empty string.
  EXPECT_EQ(u[7], "");
}

// The expected states fit next = previous * 5 + seed, mod 2^32, and the first Next returns the
// seed itself: 3, 18, 93 here.
TEST(NxRandom, SequenceAndPool) {
  TNxRandom r(3);
  EXPECT_EQ(r.Next(), 3u);
  EXPECT_EQ(r.Next(), 18u);
  EXPECT_EQ(r.Next(), 93u);
  TNxRandom big(0x5B8E2C71);
  big.Next();
  EXPECT_EQ(big.Next(), static_cast<uint32_t>(0x5B8E2C71u * 6u));
  TNxRandom p(1);
  p.InitPool(4);
  std::vector<int> drawn;
  for (int i = 0; i < 4; ++i)
    drawn.push_back(p.DrawFromPool());
  // states 1, 6, 31, 156: indexes 1%4=1, 6%3=0, 31%2=1, 0
  EXPECT_EQ(drawn, (std::vector<int>{1, 0, 3, 2}));
  EXPECT_EQ(p.DrawFromPool(), -1);
}

// Components are upper-cased and each ends in a backslash. Resolve appends the relative path to
// them, dropping one component for each "..", and keeps the relative part's case. A path starting
// with a backslash or a drive prefix comes back unchanged.
TEST(PathParser, SplitsAndResolves) {
  TPathParser p("c:\\Games\\Title");
  ASSERT_EQ(p.Count(), 3);
  EXPECT_EQ(p[0], "C:\\");
  EXPECT_EQ(p[2], "TITLE\\");
  EXPECT_EQ(p.Resolve("..\\bgm\\a.ogg"), "C:\\GAMES\\bgm\\a.ogg");
  EXPECT_EQ(p.Resolve("x.ksb"), "C:\\GAMES\\TITLE\\x.ksb");
  EXPECT_EQ(p.Resolve("\\abs"), "\\abs");
  EXPECT_EQ(p.Resolve("d:x"), "d:x");
  TPathParser unc("\\\\server\\share\\dir");
  ASSERT_EQ(unc.Count(), 3);
  EXPECT_EQ(unc[0], "\\\\SERVER\\");
  // "表" ends in 0x5C: it is not a separator.
  TPathParser dbcs("a\\\x95\x5C\\b");
  ASSERT_EQ(dbcs.Count(), 3);
  EXPECT_EQ(dbcs[1], "\x95\x5C\\");
}

// An empty rectangle is ignored and does not set Changed. The 25..85 strip lies 15 from both
// neighbours, so all three merge into their bounding box.
TEST(ClipList, MergesNearbyAndAbsorbsNeighbours) {
  TClipList l;
  l.Add({0, 0, 0, 10});  // empty
  EXPECT_EQ(l.Count(), 0);
  EXPECT_FALSE(l.Changed());
  l.Add({0, 0, 10, 10});
  l.Add({100, 0, 110, 10});
  EXPECT_EQ(l.Count(), 2);
  l.Add({2, 2, 5, 5});  // inside: nothing changes
  EXPECT_EQ(l.Count(), 2);
  l.Add({25, 0, 85, 10});  // within 20 of both: all three become one
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l[0], (Rect{0, 0, 110, 10}));
  l.Add({0, 200, 10, 210});
  EXPECT_EQ(l.Count(), 2);
  l.SetChanged(false);
  l.Clear();
  // Clear marks the list changed even though Changed was reset just before.
  EXPECT_TRUE(l.Changed());
}

// Each edge is clamped to the int32 range. With INT32_MAX added, right 5 clamps to INT32_MAX, and
// with INT32_MAX - 2 added the width shrinks from 5 to 2.
TEST(Rect, OffsetSaturatesInsteadOfOverflowing) {
  EXPECT_EQ((Rect{1, 2, 3, 4}.Offset(10, -10)), (Rect{11, -8, 13, -6}));
  EXPECT_EQ((Rect{0, 0, 5, 5}.Offset(INT32_MAX, INT32_MIN)),
            (Rect{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN + 5}));
  EXPECT_TRUE((Rect{0, 0, 5, 5}.Offset(INT32_MAX - 2, 0)).Width() == 2);
}

}  // namespace
}  // namespace kova
