// The tables: field conversions, searches, TSV loading, sorting, copies, the manager and the
// table blocks of saves byte for byte, damaged blocks included.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "common/bytes.h"
#include "common/cp932.h"
#include "common/error.h"
#include "expr/tables.h"
#include "expr/value.h"
#include "testutil/hex.h"

namespace kova {
namespace {

// Turns a UTF-8 literal into the CP932 bytes the tables hold; the optional is dereferenced
// unchecked, so only text that converts belongs here.
std::string Sjis(const std::string& utf8) {
  return *cp932::FromUtf8(utf8);
}

// A one-dimensional string parameter holding v in order, used as the list of field names for
// searches and sort keys.
std::unique_ptr<TCustomParam> Strs(const std::vector<std::string>& v) {
  auto p = NewStorageParam(kTypeStr);
  p->Resize1D(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i)
    p->SetStrAt(static_cast<int>(i), v[i]);
  return p;
}

// The integer counterpart of Strs, used as the list of values a search compares against.
std::unique_ptr<TCustomParam> Ints(const std::vector<int32_t>& v) {
  auto p = NewStorageParam(kTypeInt);
  p->Resize1D(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i)
    p->SetIntAt(static_cast<int>(i), v[i]);
  return p;
}

// A single value of the given type filled through SetStr, so the parameter converts the text
// itself: 2.5 for a float, FALSE for a flag.
std::unique_ptr<TCustomParam> Scalar(int type, const std::string& text) {
  auto p = NewStorageParam(type);
  p->SetStr(text);
  return p;
}

// Saves the manager's tables into fresh bytes; status true writes the status block, false the game
// block.
Bytes Block(const TDBManager& m, bool status) {
  ByteWriter w;
  m.SaveTables(w, status);
  return w.Take();
}

// Record indices that match c, in the order Find adds them.
std::vector<int32_t> Matches(const TDBTable& t, const TableCriteria& c) {
  TIntList list;
  t.Find(list, c);
  return list.Items();
}

// ---- fields and conversions ----

TEST(TableFields, SizesTypesAndLimits) {
  TDBTable t("t", false);
  // AddField returns the new field's index or -1; the length given to a non-string field is
  // ignored, so the integer takes 4 bytes and the float 10 whatever 99 or -3 say.
  EXPECT_EQ(t.AddField("i", kFieldInt, 99), 0);
  EXPECT_EQ(t.AddField("f", kFieldFloat, -3), 1);
  EXPECT_EQ(t.AddField("b", kFieldFlag, 0), 2);
  EXPECT_EQ(t.AddField("s", kFieldStr, 5), 3);
  EXPECT_EQ(t.AddField("empty", kFieldStr, 0), 4);
  EXPECT_EQ(t.AddField("negative", kFieldStr, -7), 5) << "a negative length counts as 0";
  // Type codes 5 and 0 are refused, as is a string longer than kMaxFieldLength.
  EXPECT_EQ(t.AddField("x", 5, 1), -1);
  EXPECT_EQ(t.AddField("x", 0, 1), -1);
  EXPECT_EQ(t.AddField("big", kFieldStr, kMaxFieldLength + 1), -1);
  const TDBFieldList& f = t.Fields();
  ASSERT_EQ(f.Count(), 6);
  // A string takes its length plus one byte: 5 gives 6, and 0 or a negative length gives 1.
  const int32_t sizes[] = {4, 10, 1, 6, 1, 1};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(f.Field(i).Size(), sizes[i]) << i;
  // Offsets sum the sizes before them: 4 + 10 + 1 = 15 for the fourth field, and the whole record
  // is 4 + 10 + 1 + 6 + 1 + 1 = 23 bytes.
  EXPECT_EQ(f.FieldOffset(3), 15);
  EXPECT_EQ(f.RecordSize(), 23);
  // Field names match without regard to case.
  EXPECT_EQ(f.IndexOfField("S"), 3);
  EXPECT_EQ(f.IndexOfField("nope"), -1);
  // Record sizes are capped at 1 MiB: sixteen 65,535-byte fields fit, a seventeenth does not.
  TDBTable wide("w", false);
  // Each field takes kMaxFieldLength + 1 bytes, so sixteen of them reach the record cap exactly.
  for (int i = 0; i < 16; ++i)
    ASSERT_GE(wide.AddField("s" + std::to_string(i), kFieldStr, kMaxFieldLength), 0);
  EXPECT_EQ(wide.AddField("more", kFieldStr, kMaxFieldLength), -1);
  // Once the cap is reached, even a 4-byte integer no longer fits.
  EXPECT_EQ(wide.AddField("one", kFieldInt, 0), -1);
}

TEST(TableFields, AddingAFieldGivesEveryRecordAnEmptyValue) {
  TDBTable t("t", false);
  t.AddField("n", kFieldInt, 0);
  ASSERT_TRUE(t.Append());
  t.SetInt(0, 0, 7);
  ASSERT_TRUE(t.Append());
  t.SetInt(1, 0, 8);
  // Fields added after records exist give every record a zero value, 0, 0.0, FALSE or the empty
  // string, and the integers already stored keep their values.
  t.AddField("f", kFieldFloat, 0);
  t.AddField("b", kFieldFlag, 0);
  t.AddField("s", kFieldStr, 4);
  for (int32_t r = 0; r < 2; ++r) {
    EXPECT_EQ(t.GetInt(r, 0), 7 + r);
    EXPECT_EQ(t.GetFloat(r, 1), 0.0L);
    EXPECT_EQ(t.GetBool(r, 2), false);
    EXPECT_EQ(t.GetStr(r, 3), "");
  }
}

// One value written with one setter into a field of one type and read back with each getter.
TEST(TableFields, Conversions) {
  // Each case names the field type, a write with one setter and what each getter must then return;
  // each table has one field of length 8 and one record.
  struct Case {
    int field;
    std::function<void(TDBTable&)> write;
    std::string asStr;
    int32_t asInt;
    long double asFloat;
    bool asBool;
  };
  // Floats written to an integer field round half to even (2.5 to 2, 3.5 to 4, -2.5 to -2) and
  // clamp to the int32 range; text converts only when it is a whole integer, a leading $ reading
  // it as hexadecimal, so 12abc gives 0 and $1F gives 31.
  const Case cases[] = {
      {kFieldInt, [](TDBTable& t) { t.SetInt(0, 0, -12); }, "-12", -12, -12.0L, true},
      {kFieldInt, [](TDBTable& t) { t.SetFloat(0, 0, 2.5L); }, "2", 2, 2.0L, true},
      {kFieldInt, [](TDBTable& t) { t.SetFloat(0, 0, 3.5L); }, "4", 4, 4.0L, true},
      {kFieldInt, [](TDBTable& t) { t.SetFloat(0, 0, -2.5L); }, "-2", -2, -2.0L, true},
      {kFieldInt, [](TDBTable& t) { t.SetFloat(0, 0, 1e12L); }, "2147483647", INT32_MAX,
       2147483647.0L, true},
      {kFieldInt, [](TDBTable& t) { t.SetFloat(0, 0, -1e12L); }, "-2147483648", INT32_MIN,
       -2147483648.0L, true},
      {kFieldInt, [](TDBTable& t) { t.SetBool(0, 0, true); }, "1", 1, 1.0L, true},
      {kFieldInt, [](TDBTable& t) { t.SetStr(0, 0, "12abc"); }, "0", 0, 0.0L, false},
      {kFieldInt, [](TDBTable& t) { t.SetStr(0, 0, "$1F"); }, "31", 31, 31.0L, true},
      {kFieldFloat, [](TDBTable& t) { t.SetFloat(0, 0, 2.5L); }, "2.5", 2, 2.5L, true},
      {kFieldFloat, [](TDBTable& t) { t.SetFloat(0, 0, 3.5L); }, "3.5", 4, 3.5L, true},
      {kFieldFloat, [](TDBTable& t) { t.SetFloat(0, 0, 0.1L); }, "0.1", 0, 0.1L, true},
      {kFieldFloat, [](TDBTable& t) { t.SetInt(0, 0, 7); }, "7", 7, 7.0L, true},
      {kFieldFloat, [](TDBTable& t) { t.SetFloat(0, 0, 5e9L); }, "5000000000", INT32_MAX, 5e9L,
       true},
      {kFieldFloat, [](TDBTable& t) { t.SetStr(0, 0, "x1.5"); }, "0", 0, 0.0L, false},
      {kFieldFlag, [](TDBTable& t) { t.SetInt(0, 0, 5); }, "TRUE", 1, 1.0L, true},
      {kFieldFlag, [](TDBTable& t) { t.SetFloat(0, 0, 0.25L); }, "TRUE", 1, 1.0L, true},
      {kFieldFlag, [](TDBTable& t) { t.SetStr(0, 0, "true"); }, "FALSE", 0, 0.0L, false},
      {kFieldFlag, [](TDBTable& t) { t.SetStr(0, 0, "TRUE"); }, "TRUE", 1, 1.0L, true},
      {kFieldStr, [](TDBTable& t) { t.SetBool(0, 0, true); }, "TRUE", 0, 0.0L, true},
      {kFieldStr, [](TDBTable& t) { t.SetBool(0, 0, false); }, "FALSE", 0, 0.0L, false},
      {kFieldStr, [](TDBTable& t) { t.SetStr(0, 0, "42"); }, "42", 42, 42.0L, false},
      {kFieldStr, [](TDBTable& t) { t.SetFloat(0, 0, 1.25L); }, "1.25", 0, 1.25L, false},
      {kFieldStr, [](TDBTable& t) { t.SetStr(0, 0, "abcdefghijk"); }, "abcdefgh", 0, 0.0L,
       false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TDBTable t("t", false);
    ASSERT_EQ(t.AddField("v", c.field, 8), 0);
    ASSERT_TRUE(t.Append());
    c.write(t);
    // A float field rounds the same way when read as an integer and clamps 5e9 to INT32_MAX while
    // its text keeps every digit; a flag field stores any nonzero number as TRUE, and text only
    // when it is exactly TRUE. A string field reads as a number only when its text is one (42, and
    // 1.25 as a float but 0 as an integer), reads TRUE only from that exact text, and is cut to 8
    // bytes.
    EXPECT_EQ(t.GetStr(0, 0), c.asStr) << i;
    EXPECT_EQ(t.GetInt(0, 0), c.asInt) << i;
    EXPECT_EQ(t.GetFloat(0, 0), c.asFloat) << i;
    EXPECT_EQ(t.GetBool(0, 0), c.asBool) << i;
  }
}

TEST(TableFields, StringsAreCutInBytesEvenInsideACharacter) {
  TDBTable t("t", false);
  t.AddField("three", kFieldStr, 3);
  t.AddField("none", kFieldStr, 0);
  ASSERT_TRUE(t.Append());
  const std::string nihon = Sjis("日本");  // 93 fa 96 7b
  t.SetStr(0, 0, nihon);
  t.SetStr(0, 1, "anything");
  // The 3-byte field keeps the first three bytes, cutting the second character after its lead
  // byte; a field of length 0 always reads back empty.
  EXPECT_EQ(t.GetStr(0, 0), nihon.substr(0, 3));
  EXPECT_EQ(t.GetStr(0, 1), "");
  // The record keeps the cut bytes and a zero after them.
  const std::span<const uint8_t> rec = t.RecordAt(0);
  // Five record bytes: the three kept bytes, the string's terminating zero, then the single zero
  // byte of the empty field.
  EXPECT_EQ(test::HexOf(Bytes(rec.begin(), rec.end())), "93 fa 96 00 00");
}

TEST(TableFields, OutOfRangeAccessFails) {
  TDBTable t("t", false);
  t.AddField("n", kFieldInt, 0);
  // Setters return false and getters nullopt when there is no record, or when the row or field
  // index is past the end or negative.
  EXPECT_FALSE(t.SetInt(0, 0, 1));
  ASSERT_TRUE(t.Append());
  EXPECT_FALSE(t.SetInt(1, 0, 1));
  EXPECT_FALSE(t.SetInt(0, 1, 1));
  EXPECT_FALSE(t.SetInt(-1, 0, 1));
  EXPECT_EQ(t.GetStr(0, -1), std::nullopt);
  EXPECT_EQ(t.GetIntByName("n"), 0) << "the new record is current";
  // SetRecNo(-1) is accepted and leaves no current record, so the by-name accessors, which work on
  // the current record, fail.
  ASSERT_TRUE(t.SetRecNo(-1));
  EXPECT_EQ(t.GetIntByName("n"), std::nullopt);
  EXPECT_FALSE(t.SetIntByName("n", 3));
}

// ---- records ----

TEST(TableRecords, MovementAndDelete) {
  TDBTable t("t", false);
  t.AddField("n", kFieldInt, 0);
  // First and Last fail on an empty table.
  EXPECT_FALSE(t.First());
  EXPECT_FALSE(t.Last());
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(t.Append());
    t.SetInt(i, 0, i * 10);
  }
  // Append makes the new record current, so after five appends the current record is 4 and Next
  // has nowhere to go.
  EXPECT_EQ(t.RecNo(), 4);
  EXPECT_FALSE(t.Next());
  // A number below -1 is accepted and clamps to -1, none current, while 5, one past the end, is
  // refused and leaves the current record at 1.
  EXPECT_TRUE(t.SetRecNo(-5));
  EXPECT_EQ(t.RecNo(), -1);
  EXPECT_FALSE(t.Next());
  EXPECT_FALSE(t.Prior());
  EXPECT_TRUE(t.SetRecNo(1));
  EXPECT_FALSE(t.SetRecNo(5));
  EXPECT_EQ(t.RecNo(), 1);
  // Prior moves from 1 to 0 and then stops there.
  EXPECT_TRUE(t.Prior());
  EXPECT_FALSE(t.Prior());
  EXPECT_TRUE(t.Last());
  EXPECT_EQ(t.RecNo(), 4);

  ASSERT_TRUE(t.SetRecNo(2));
  // Deleting record 2 keeps the current number 2, which now names the record that held 30.
  ASSERT_TRUE(t.Delete());
  EXPECT_EQ(t.RecordCount(), 4);
  EXPECT_EQ(t.RecNo(), 2);
  EXPECT_EQ(t.GetIntByName("n"), 30) << "the record after the deleted one";
  ASSERT_TRUE(t.Last());
  // Deleting the last record moves the current number back to the new last record, index 2.
  ASSERT_TRUE(t.Delete());
  EXPECT_EQ(t.RecNo(), 2);
  t.ClearRecords();
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.RecNo(), -1);
  // Delete fails when there is no record.
  EXPECT_FALSE(t.Delete());
  ASSERT_TRUE(t.Append());
  ASSERT_TRUE(t.Delete());
  EXPECT_EQ(t.RecNo(), -1) << "deleting the only record leaves none current";
}

TEST(TableRecords, AppendStopsAtTheTableLimit) {
  TDBTable t("t", false);
  ASSERT_EQ(t.AddField("s", kFieldStr, kMaxFieldLength), 0);  // 64 KiB records
  // A record is kMaxFieldLength + 1 bytes, so fit is the largest whole number of records within
  // kMaxTableBytes, and the Append after them is refused.
  const int64_t fit = kMaxTableBytes / (kMaxFieldLength + 1);
  for (int64_t i = 0; i < fit; ++i)
    ASSERT_TRUE(t.Append()) << i;
  EXPECT_FALSE(t.Append());
  EXPECT_EQ(t.RecordCount(), fit);
  EXPECT_EQ(t.AddField("n", kFieldInt, 0), -1) << "the records would grow past the limit";
  // The refused field leaves the field list as it was.
  EXPECT_EQ(t.Fields().Count(), 1);
}

TEST(TableRecords, CopyFieldsAndClearAll) {
  TDBTable t("t", false);
  t.AddField("a", kFieldInt, 0);
  t.AddField("s", kFieldStr, 3);
  t.AddField("b", kFieldInt, 0);
  ASSERT_TRUE(t.Append());
  t.SetInt(0, 0, 1);
  t.SetStr(0, 1, "xyz");
  t.SetInt(0, 2, 2);
  TDBTable copy("c", false);
  // CopyFields copies the field layout only: the copy has no records, and ClearAll then removes
  // both fields and records from the source.
  copy.CopyFields(t);
  EXPECT_TRUE(copy.Fields().SameFields(t.Fields()));
  EXPECT_EQ(copy.RecordCount(), 0);
  t.ClearAll();
  EXPECT_EQ(t.Fields().Count(), 0);
  EXPECT_EQ(t.RecordCount(), 0);
}

// ---- Find ----

struct People {
  TDBTable t{"people", false};
  // Five records: 0 Taro 20, 1 Jiro 17, 2 Taro Yamada Jr 20, 3 an empty name with 30, 4 a CP932
  // name with 40; Taro's line and record 4 are awake.
  People() {
    t.AddField("name", kFieldStr, 20);
    t.AddField("age", kFieldInt, 0);
    t.AddField("rate", kFieldFloat, 0);
    t.AddField("awake", kFieldFlag, 0);
    Add("Taro", 20, 1.5L, true);
    Add("Jiro", 17, 2.5L, false);
    Add("Taro Yamada Jr", 20, 1.5L, true);
    Add("", 30, 0, false);
    Add(Sjis("表示"), 40, 0, true);
  }
  void Add(const std::string& name, int32_t age, long double rate, bool awake) {
    // Each call appends a record, which becomes current, and fills its four fields through that
    // record number.
    EXPECT_TRUE(t.Append());
    t.SetStr(t.RecNo(), 0, name);
    t.SetInt(t.RecNo(), 1, age);
    t.SetFloat(t.RecNo(), 2, rate);
    t.SetBool(t.RecNo(), 3, awake);
  }
};

TEST(TableFind, ByTheValuesType) {
  People p;
  const auto fields = Strs({"age", "awake"});
  const auto ints = Ints({20, 1});
  // The field at index k pairs with the value at index k and compares in the value's type, and a
  // record must meet every pair: age 20 and awake 1, the integer 1 meeting TRUE, leave records 0
  // and 2.
  EXPECT_EQ(Matches(p.t, {fields.get(), ints.get()}), (std::vector<int32_t>{0, 2}));
  // The smaller element count decides: one criterion only.
  const auto one = Strs({"age"});
  EXPECT_EQ(Matches(p.t, {one.get(), ints.get()}), (std::vector<int32_t>{0, 2}));
  // 2.5 as a float picks Jiro alone, and FALSE as a flag picks records 1 and 3.
  const auto rate = Strs({"rate"});
  EXPECT_EQ(Matches(p.t, {rate.get(), Scalar(kTypeFloat, "2.5").get()}),
            (std::vector<int32_t>{1}));
  const auto awake = Strs({"awake"});
  EXPECT_EQ(Matches(p.t, {awake.get(), Scalar(kTypeFlag, "FALSE").get()}),
            (std::vector<int32_t>{1, 3}));
  // A string value compares the field's text: "20" against the integer field.
  EXPECT_EQ(Matches(p.t, {one.get(), Scalar(kTypeStr, "20").get()}),
            (std::vector<int32_t>{0, 2}));
  // Without fields or values every record matches.
  EXPECT_EQ(Matches(p.t, {nullptr, ints.get()}), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // Empty criteria match every record.
  EXPECT_EQ(Matches(p.t, {}), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(TableFind, UnknownFieldsAndUnboundReferences) {
  People p;
  const auto fields = Strs({"age", "nope"});
  const auto ints = Ints({20, 0});
  // An unknown field name makes no record match, though age 20 alone would.
  EXPECT_TRUE(Matches(p.t, {fields.get(), ints.get()}).empty());
  // A value of type 0 (an unbound reference) makes every criterion pass.
  struct Unbound : TParamStore<int32_t, kTypeInt> {
    // Reporting the type code kTypeVar is what makes this value count as unbound.
    int TypeCode() const override { return kTypeVar; }
  } unbound;
  const auto age = Strs({"age"});
  EXPECT_EQ(Matches(p.t, {age.get(), &unbound}), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(TableFind, Strings) {
  People p;
  const auto name = Strs({"name"});
  struct Case {
    std::string value;
    bool ignoreCase, partial;
    std::vector<int32_t> found;
  };
  // ignoreCase folds letters; partial asks whether the field's whole text occurs inside the given
  // value, so Taro Yamada finds record 0 but not record 2, whose longer text is not inside it.
  const Case cases[] = {
      {"Taro", false, false, {0}},
      {"taro", false, false, {}},
      {"taro", true, false, {0}},
      // Partial: the field's text inside the given value; an empty field never matches.
      {"Taro Yamada", false, true, {0}},
      {"Jiro Yamada", false, true, {1}},
      {"jiro yamada", false, true, {}},
      {"jiro yamada", true, true, {1}},
      {"Tar", false, true, {}},
      {"", false, true, {}},
      {"", false, false, {3}},
      {Sjis("再表示"), false, true, {4}},
      // Folding touches ASCII letters only: "ｔ" (full width) never equals "t".
      {Sjis("ｔａｒｏ"), true, false, {}},
  };
  // An empty value with partial matches nothing, the exact empty value finds record 3 and its
  // empty name, and the value 再表示 contains the name of record 4.
  for (const Case& c : cases)
    EXPECT_EQ(Matches(p.t, {name.get(), Scalar(kTypeStr, c.value).get(), c.ignoreCase, c.partial}),
              c.found)
        << cp932::ToUtf8(c.value) << " ignoreCase " << c.ignoreCase << " partial " << c.partial;
}

TEST(TableFind, PartialMatchesStartOnCharacterBoundaries) {
  TDBTable t("t", false);
  t.AddField("s", kFieldStr, 10);
  ASSERT_TRUE(t.Append());
  // "\" is the trail byte of 表 (95 5C): a field "\" must not match inside it.
  t.SetStr(0, 0, "\\");
  ASSERT_TRUE(t.Append());
  t.SetStr(1, 0, "a");
  const auto s = Strs({"s"});
  // Matches start only at character starts in the value, so the trail byte of 表 never counts as
  // the backslash field; the backslash after 表 does.
  EXPECT_TRUE(Matches(t, {s.get(), Scalar(kTypeStr, Sjis("表")).get(), false, true}).empty());
  EXPECT_EQ(Matches(t, {s.get(), Scalar(kTypeStr, Sjis("表\\")).get(), false, true}),
            (std::vector<int32_t>{0}));
  // ア is 83 41: its trail byte is no "A" to fold.
  EXPECT_TRUE(Matches(t, {s.get(), Scalar(kTypeStr, Sjis("ア")).get(), true, true}).empty());
  // The real A after ア folds to match the field a.
  EXPECT_EQ(Matches(t, {s.get(), Scalar(kTypeStr, Sjis("アA")).get(), true, true}),
            (std::vector<int32_t>{1}));
}

// ---- TSV ----

TEST(TableTsv, HeaderTypesLengthsAndEscapes) {
  TDBTable t("t", false);
  // A header cell is a name with an optional type word and length, separated by spaces; a name
  // alone gives a string field of 80 characters, 81 bytes.
  ASSERT_TRUE(t.LoadTsv({"name\thp int\trate float\tawake bool\tmemo str 200\tshort x 2",
                         "Taro\t120\t1.5\tTRUE\tline one\\nline two\tabc",
                         "",
                         "a\\\\b\t\t\t\ta\\tb \\\"q\\\" \\x\tzz"}));
  const TDBFieldList& f = t.Fields();
  ASSERT_EQ(f.Count(), 6);
  // An unknown type word such as x still gives a string field of the stated length, so short takes
  // 3 bytes and abc is cut to ab.
  const struct {
    const char* name;
    uint8_t type;
    int32_t size;
  } want[] = {{"name", kFieldStr, 81},  {"hp", kFieldInt, 4},     {"rate", kFieldFloat, 10},
              {"awake", kFieldFlag, 1}, {"memo", kFieldStr, 201}, {"short", kFieldStr, 3}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(f.Field(i).Name(), want[i].name);
    EXPECT_EQ(f.Field(i).Type(), want[i].type) << i;
    EXPECT_EQ(f.Field(i).Size(), want[i].size) << i;
  }
  ASSERT_EQ(t.RecordCount(), 2) << "an empty line makes no record";
  EXPECT_EQ(t.GetStr(0, 0), "Taro");
  EXPECT_EQ(t.GetInt(0, 1), 120);
  EXPECT_EQ(t.GetFloat(0, 2), 1.5L);
  EXPECT_EQ(t.GetBool(0, 3), true);
  // The escape \n becomes CR LF in the stored text.
  EXPECT_EQ(t.GetStr(0, 4), "line one\r\nline two");
  EXPECT_EQ(t.GetStr(0, 5), "ab");
  EXPECT_EQ(t.GetStr(1, 0), "a\\b");
  EXPECT_EQ(t.GetInt(1, 1), 0);
  EXPECT_EQ(t.GetStr(1, 4), "a\\tb \"q\" \\x");
  // Loading leaves the last record current.
  EXPECT_EQ(t.RecNo(), 1);
}

TEST(TableTsv, TrailBytesAreNeverEscapes) {
  TDBTable t("t", false);
  // 表 is 95 5C: its trail byte followed by "n" or "\" is no escape.
  const std::string hyou = Sjis("表");
  ASSERT_TRUE(t.LoadTsv({"s str 20", hyou + "n", hyou + "\\n", hyou + "\\\\x", "\\" + hyou}));
  ASSERT_EQ(t.RecordCount(), 4);
  EXPECT_EQ(t.GetStr(0, 0), hyou + "n");
  // A real backslash follows the character's trail byte here, so the \n after it is an escape.
  EXPECT_EQ(t.GetStr(1, 0), hyou + "\r\n");
  // Two real backslashes after the character collapse to one, followed by x.
  EXPECT_EQ(t.GetStr(2, 0), hyou + "\\x");
  EXPECT_EQ(t.GetStr(3, 0), "\\" + hyou) << "a backslash before a lead byte stays";
}

TEST(TableTsv, BadHeaders) {
  struct Case {
    std::vector<std::string> lines;
    bool ok;
    int fields;
    int records;
  };
  // Each case starts from a table with one field and one record, and a refused header leaves no
  // fields and no records, so the old contents go either way. Refused: no lines, an empty or
  // space-led name, a length above kMaxFieldLength; a negative length counts as 0, a cell beyond
  // the fields is ignored, and an empty header gives a fieldless table whose later lines still
  // make records.
  const Case cases[] = {
      {{}, false, 0, 0},
      {{"\tb int", "1\t2"}, false, 0, 0},
      {{"a\t\tb", "1\t2"}, false, 0, 0},
      {{" a int", "1"}, false, 0, 0},
      // A tab at the end of the header adds no field.
      {{"a int\tb\t", "1\tx\ty"}, true, 2, 1},
      {{"a str 65536", "x"}, false, 0, 0},
      {{"a str -5", "x"}, true, 1, 1},
      {{"a Int", "12"}, true, 1, 1},
      {{""}, true, 0, 0},
      {{"", "x", "y"}, true, 0, 2},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    TDBTable t("t", false);
    t.AddField("old", kFieldInt, 0);
    ASSERT_TRUE(t.Append());
    EXPECT_EQ(t.LoadTsv(cases[i].lines), cases[i].ok) << i;
    EXPECT_EQ(t.Fields().Count(), cases[i].fields) << i;
    EXPECT_EQ(t.RecordCount(), cases[i].records) << i;
  }
  TDBTable t("t", false);
  ASSERT_TRUE(t.LoadTsv({"a Int", "12"}));
  EXPECT_EQ(t.Fields().Field(0).Type(), kFieldStr) << "type names are case-sensitive";
  EXPECT_EQ(t.Fields().Field(0).Size(), 81);
}

// ---- Sort ----

TEST(TableSort, EveryKeyTypeBothWaysAndStable) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<bool> descending;
    std::vector<std::string> order;  // the names after sorting
  };
  // Rows: a 20 1.5 TRUE, b 30 -1 FALSE, c 10 1.5 TRUE, d 40 9 FALSE, e 20 -2 TRUE. Ties keep their
  // insertion order in both directions (a before e by age, a before c by rate), FALSE sorts before
  // TRUE ascending, an unknown key is skipped, and a key with no direction of its own does not
  // descend.
  const Case cases[] = {
      {{"age"}, {false}, {"c", "a", "e", "b", "d"}},
      {{"age"}, {true}, {"d", "b", "a", "e", "c"}},
      {{"rate"}, {false}, {"e", "b", "a", "c", "d"}},
      {{"rate"}, {true}, {"d", "a", "c", "b", "e"}},
      {{"awake"}, {false}, {"b", "d", "a", "c", "e"}},
      {{"awake"}, {true}, {"a", "c", "e", "b", "d"}},
      {{"name"}, {true}, {"e", "d", "c", "b", "a"}},
      {{"age", "name"}, {false, true}, {"c", "e", "a", "b", "d"}},
      {{"awake", "age"}, {true, false}, {"c", "a", "e", "b", "d"}},
      {{"nope", "age"}, {false, false}, {"c", "a", "e", "b", "d"}},
      {{"age", "name"}, {false}, {"c", "a", "e", "b", "d"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    TDBTable t("t", false);
    t.AddField("name", kFieldStr, 4);
    t.AddField("age", kFieldInt, 0);
    t.AddField("rate", kFieldFloat, 0);
    t.AddField("awake", kFieldFlag, 0);
    const struct {
      const char* name;
      int32_t age;
      long double rate;
      bool awake;
    } rows[] = {{"a", 20, 1.5L, true},
                {"b", 30, -1.0L, false},
                {"c", 10, 1.5L, true},
                {"d", 40, 9.0L, false},
                {"e", 20, -2.0L, true}};
    for (const auto& row : rows) {
      ASSERT_TRUE(t.Append());
      t.SetStr(t.RecNo(), 0, row.name);
      t.SetInt(t.RecNo(), 1, row.age);
      t.SetFloat(t.RecNo(), 2, row.rate);
      t.SetBool(t.RecNo(), 3, row.awake);
    }
    // Record 1 is current before sorting; afterwards the number 1 stays current, whichever record
    // moved there.
    ASSERT_TRUE(t.SetRecNo(1));
    auto desc = NewStorageParam(kTypeFlag);
    desc->Resize1D(static_cast<int>(cases[i].descending.size()));
    for (size_t k = 0; k < cases[i].descending.size(); ++k)
      desc->SetBoolAt(static_cast<int>(k), cases[i].descending[k]);
    // Keys and directions pair by index: key k descends when flag k is TRUE.
    ASSERT_TRUE(t.Sort(*Strs(cases[i].keys), *desc));
    std::vector<std::string> got;
    for (int32_t r = 0; r < t.RecordCount(); ++r)
      got.push_back(*t.GetStr(r, 0));
    EXPECT_EQ(got, cases[i].order) << i;
    EXPECT_EQ(t.RecNo(), 1) << "the current index keeps its number";
  }
}

// ---- the manager ----

TEST(TableManager, CreateActivateDelete) {
  TDBManager m;
  EXPECT_EQ(m.CreateTable("", false), -1);
  // Creating a table makes it active and returns its index; names must be unique without regard to
  // case, and an empty name is refused.
  EXPECT_EQ(m.CreateTable("a", false), 0);
  EXPECT_EQ(m.CreateTable("b", true), 1);
  EXPECT_EQ(m.CreateTable("A", false), -1);
  EXPECT_EQ(m.ActiveIndex(), 1) << "a refused creation keeps the active table";
  EXPECT_EQ(m.CreateTable("c", false), 2);
  ASSERT_TRUE(m.SetActive("B"));
  EXPECT_FALSE(m.SetActive("x"));
  EXPECT_EQ(m.ActiveTable()->Name(), "b");
  // Deleting a table before the active one keeps that one active by name.
  ASSERT_TRUE(m.DeleteTable("a"));
  EXPECT_EQ(m.ActiveTable()->Name(), "b");
  EXPECT_EQ(m.ActiveIndex(), 0);
  EXPECT_FALSE(m.DeleteTable("a"));
  // Deleting the active table leaves none active, after which DeleteActiveTable fails.
  ASSERT_TRUE(m.DeleteActiveTable());
  EXPECT_EQ(m.ActiveTable(), nullptr);
  EXPECT_FALSE(m.DeleteActiveTable());
  EXPECT_EQ(m.Count(), 1);
}

TEST(TableManager, CopyAndInsertMatches) {
  TDBManager m;
  m.CreateTable("dst", false);
  m.CreateTable("src", false);
  TDBTable& src = *m.ActiveTable();
  src.AddField("n", kFieldInt, 0);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(src.Append());
    src.SetInt(i, 0, i);
  }
  TIntList list;
  list.Add(3);
  list.Add(1);
  // CopyMatches copies the active table's records at the listed indices, in list order, into
  // another named table, which also gains their fields, since dst had none; the active table
  // itself or an unknown name is refused.
  EXPECT_FALSE(m.CopyMatches("src", list)) << "the target is the active table";
  EXPECT_FALSE(m.CopyMatches("none", list));
  ASSERT_TRUE(m.CopyMatches("dst", list));
  const TDBTable& dst = m.Table(0);
  ASSERT_EQ(dst.RecordCount(), 2);
  EXPECT_EQ(dst.GetInt(0, 0), 3);
  EXPECT_EQ(dst.GetInt(1, 0), 1);
  // The last copied record is current in dst.
  EXPECT_EQ(dst.RecNo(), 1);
  // Inserting from the active table itself appends what was there before.
  TIntList all;
  for (int i = 0; i < 4; ++i)
    all.Add(i);
  // InsertMatches appends the named table's listed records to the active table; from itself only
  // the four records present at the start are appended, and the last appended becomes current.
  ASSERT_TRUE(m.InsertMatches("src", all));
  ASSERT_EQ(src.RecordCount(), 8);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(src.GetInt(i, 0), i % 4);
  EXPECT_EQ(src.RecNo(), 7);
  // dst has two records: index 3 of the list is skipped.
  ASSERT_TRUE(m.InsertMatches("dst", list));
  EXPECT_EQ(src.RecordCount(), 9);
  EXPECT_EQ(src.GetInt(8, 0), 1);
  m.Table(0).AddField("x", kFieldFlag, 0);
  // Once the fields differ, nothing is inserted.
  EXPECT_FALSE(m.InsertMatches("dst", list)) << "the fields differ";
}

TEST(TableManager, DirectGetAndSet) {
  TDBManager m;
  m.CreateTable("t", false);
  TDBTable& t = *m.ActiveTable();
  t.AddField("name", kFieldStr, 10);
  t.AddField("hp", kFieldInt, 0);
  for (const char* n : {"Taro", "Jiro"}) {
    ASSERT_TRUE(t.Append());
    t.SetStr(t.RecNo(), 0, n);
    t.SetInt(t.RecNo(), 1, static_cast<int32_t>(std::string(n).size()) * 10);
  }
  const auto name = Strs({"name"});
  const auto jiro = Scalar(kTypeStr, "jiro");
  // Name equal to jiro ignoring case, not partial; the Direct calls find the table by name without
  // case, read or write a field of the matching record and return the default when the table,
  // field or match is missing.
  const TableCriteria c{name.get(), jiro.get(), true, false};
  EXPECT_EQ(m.DirectGetInt("T", c, "hp", -1), 40);
  EXPECT_EQ(m.DirectGetInt("t", c, "mp", -1), -1);
  EXPECT_EQ(m.DirectGetInt("u", c, "hp", -1), -1);
  // Without ignoreCase jiro matches nothing, so the default comes back.
  EXPECT_EQ(m.DirectGetStr("t", {name.get(), jiro.get()}, "hp", "none"), "none");
  EXPECT_TRUE(m.DirectSetInt("t", c, "hp", 99));
  EXPECT_EQ(t.GetInt(1, 1), 99);
  EXPECT_FALSE(m.DirectSetInt("t", c, "mp", 1));
  // Reads convert the integer field: 99 as a float and as TRUE.
  EXPECT_EQ(m.DirectGetFloat("t", c, "hp", 0), 99.0L);
  EXPECT_TRUE(m.DirectGetBool("t", c, "hp", false));
}

// ---- table blocks ----

TEST(TableBlocks, BytesOfAGameAndAStatusBlock) {
  TDBManager m;
  // An empty manager still writes a header: the game block is 12 bytes and the status block 8.
  EXPECT_EQ(test::HexOf(Block(m, false)), "64 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(test::HexOf(Block(m, true)), "64 00 00 00 00 00 00 00");
  m.CreateTable("t", false);
  m.ActiveTable()->AddField("n", kFieldInt, 0);
  ASSERT_TRUE(m.ActiveTable()->Append());
  m.ActiveTable()->SetInt(0, 0, 5);
  const Bytes game = Block(m, false);
  // One table with one integer field and one record takes 46 bytes; the damaged-block cases below
  // change bytes at offsets inside this layout.
  EXPECT_EQ(game.size(), 46u);
  EXPECT_EQ(test::HexOf(game),
            "64 00 00 00 01 00 00 00 00 01 00 00 00 74 00 01 00 00 00 04 00 00 00 01 00 00 00 "
            "6e 01 01 00 00 00 05 00 00 00 00 00 00 00 01 00 00 00 74");
  EXPECT_EQ(test::HexOf(Block(m, true)), "64 00 00 00 00 00 00 00") << "no status tables";
}

TEST(TableBlocks, RoundTripRestoresTheActiveTableByName) {
  TDBManager m;
  m.CreateTable("first", false);
  m.ActiveTable()->AddField("s", kFieldStr, 5);
  m.ActiveTable()->AddField("f", kFieldFloat, 0);
  ASSERT_TRUE(m.ActiveTable()->Append());
  m.ActiveTable()->SetStr(0, 0, Sjis("日本"));
  m.ActiveTable()->SetFloat(0, 1, 0.1L);
  m.CreateTable("keep", true);
  m.CreateTable("second", false);
  m.SetActive("first");
  const Bytes game = Block(m, false);

  m.ClearGameTables();
  EXPECT_EQ(m.ActiveTable(), nullptr);
  m.CreateTable("other", false);
  ByteReader r(game, "game");
  // Loading a game block removes the game tables present, here other, keeps the status table and
  // appends the loaded tables after it.
  m.LoadTables(r, false);
  EXPECT_TRUE(r.AtEnd());
  ASSERT_EQ(m.Count(), 3);
  EXPECT_EQ(m.Table(0).Name(), "keep") << "the status table stays, the game tables follow";
  ASSERT_NE(m.ActiveTable(), nullptr);
  // The active table is found again by its name, first, not by its position.
  EXPECT_EQ(m.ActiveTable()->Name(), "first");
  EXPECT_EQ(m.ActiveTable()->GetStr(0, 0), Sjis("日本"));
  EXPECT_EQ(m.ActiveTable()->GetFloat(0, 1), 0.1L);
  EXPECT_EQ(m.IndexOfTable("other"), -1);
  // Writing the loaded tables again gives the original bytes, so 0.1 and the CP932 text come back
  // unchanged.
  EXPECT_EQ(Block(m, false), game);
}

TEST(TableBlocks, StatusLoadLeavesTheGameTables) {
  TDBManager m;
  m.CreateTable("s1", true);
  m.CreateTable("s2", true);
  const Bytes status = Block(m, true);
  m.Clear();
  m.CreateTable("g", false);
  m.CreateTable("s9", true);
  m.SetActive("g");
  ByteReader r(status, "status");
  // A status load replaces the status tables only: s9 goes and g stays in front.
  m.LoadTables(r, true);
  ASSERT_EQ(m.Count(), 3);
  EXPECT_EQ(m.Table(0).Name(), "g");
  EXPECT_EQ(m.ActiveTable()->Name(), "s2") << "the last status table read";
  m.ClearGameTables();
  EXPECT_EQ(m.Count(), 2);
  // Clearing the game tables leaves none active, even though the active table was a status table.
  EXPECT_EQ(m.ActiveTable(), nullptr);
  const Bytes empty = Block(TDBManager(), true);
  ByteReader none(empty, "status");
  // An empty status block removes every status table, leaving the manager empty.
  m.LoadTables(none, true);
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.ActiveTable(), nullptr);
}

// The 46-byte block with one change each; every one is refused and the manager is untouched.
TEST(TableBlocks, DamagedBlocksAreRefusedWhole) {
  TDBManager source;
  source.CreateTable("t", false);
  source.ActiveTable()->AddField("n", kFieldInt, 0);
  ASSERT_TRUE(source.ActiveTable()->Append());
  source.ActiveTable()->SetInt(0, 0, 5);
  const Bytes good = Block(source, false);
  TDBManager strings;
  strings.CreateTable("t", false);
  strings.ActiveTable()->AddField("s", kFieldStr, 2);
  ASSERT_TRUE(strings.ActiveTable()->Append());
  strings.ActiveTable()->SetStr(0, 0, "ab");
  // goodStr holds one 2-byte string field filled with ab, so only its terminating zero follows the
  // text.
  const Bytes goodStr = Block(strings, false);

  // set32 and set8 return a copy with a lowest-byte-first 32-bit value or one byte overwritten at
  // the given offset.
  auto set32 = [](Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  auto set8 = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const struct {
    const char* what;
    Bytes block;
  } cases[] = {
      {"truncated", Bytes(good.begin(), good.end() - 1)},
      {"cut in the records", Bytes(good.begin(), good.begin() + 36)},
      {"newer version", set32(good, 0, 101)},
      {"too many tables", set32(good, 4, 2)},
      {"table count 2^31", set32(good, 4, 0x80000000u)},
      {"kind byte", set8(good, 8, 1)},
      {"status flag 2", set8(good, 14, 2)},
      {"status table in a game block", set8(good, 14, 1)},
      {"field count past the end", set32(good, 15, 1000)},
      {"negative field size", set32(good, 19, 0xFFFFFFFCu)},
      {"size that is not the type's", set32(good, 19, 5)},
      {"unknown type", set8(good, 28, 7)},
      {"record count 2^31", set32(good, 29, 0x80000000u)},
      {"records past the end", set32(good, 29, 4)},
      {"string without its 0 byte", set8(goodStr, 35, 'c')},
      {"string field of size 0", set32(goodStr, 19, 0)},
  };
  // The manager holds a table of its own before each load; comparing its block before and after
  // shows that a refused load changes nothing.
  for (const auto& c : cases) {
    TDBManager m;
    m.CreateTable("running", false);
    m.ActiveTable()->AddField("x", kFieldInt, 0);
    const Bytes before = Block(m, false);
    ByteReader r(c.block, "block");
    EXPECT_THROW(m.LoadTables(r, false), FormatError) << c.what;
    EXPECT_EQ(Block(m, false), before) << c.what;
  }
  // The string block unchanged loads.
  TDBManager m;
  // Unchanged, the string block loads and reads back ab, so each refusal above comes from its
  // change alone.
  ByteReader r(goodStr, "block");
  m.LoadTables(r, false);
  EXPECT_EQ(m.ActiveTable()->GetStr(0, 0), "ab");
}

// Records without fields take no bytes in a block, yet each counts 4 bytes against the limit.
TEST(TableBlocks, RecordsWithoutFieldsAreBounded) {
  TDBManager source;
  source.CreateTable("t", false);
  ASSERT_TRUE(source.ActiveTable()->Append());
  Bytes block = Block(source, false);
  // With no fields, the record count sits at offset 19, right after the empty field list.
  auto withRecords = [&](uint32_t n) {
    for (int i = 0; i < 4; ++i)
      block[19 + i] = static_cast<uint8_t>(n >> (8 * i));
    TDBManager m;
    ByteReader r(block, "block");
    m.LoadTables(r, false);
    return m.ActiveTable()->RecordCount();
  };
  // most is the record count that reaches kMaxTableBytes exactly at 4 bytes each.
  const auto most = static_cast<uint32_t>(kMaxTableBytes / 4);
  EXPECT_EQ(withRecords(most), static_cast<int32_t>(most));
  EXPECT_THROW(withRecords(most + 1), FormatError);
}

TEST(TableBlocks, CurrentRecordIsClamped) {
  TDBManager source;
  source.CreateTable("t", false);
  source.ActiveTable()->AddField("n", kFieldInt, 0);
  ASSERT_TRUE(source.ActiveTable()->Append());
  Bytes block = Block(source, false);
  // The current record stored at offset 37 is clamped on load: 7, past the only record, becomes 0,
  // the last one; -9 becomes -1, none current; 0 stays.
  for (const auto& [stored, want] : {std::pair<int32_t, int32_t>{7, 0}, {-9, -1}, {0, 0}}) {
    for (int i = 0; i < 4; ++i)
      block[37 + i] = static_cast<uint8_t>(static_cast<uint32_t>(stored) >> (8 * i));
    TDBManager m;
    ByteReader r(block, "block");
    m.LoadTables(r, false);
    EXPECT_EQ(m.ActiveTable()->RecNo(), want) << stored;
  }
}

}  // namespace
}  // namespace kova
