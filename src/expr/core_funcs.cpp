// The system functions that need nothing but the variable store, the files and the clock.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/cp932.h"
#include "common/error.h"
#include "common/lists.h"
#include "expr/convert.h"
#include "expr/datetime.h"
#include "expr/jstring.h"
#include "expr/parser.h"
#include "expr/sysfunc.h"

namespace kova {

namespace {

// Hardened: a function that builds a text above 64 MiB fails, because it would otherwise
// exhaust memory.
constexpr size_t kMaxText = 64u << 20;

// Sizes are checked in 64 bits before a text is built, so a product such as the one in
// StringOfChar cannot wrap first.
void CheckTextSize(uint64_t n) {
  if (n > kMaxText) throw Error("文字列が長すぎます");
}

// These helpers read argument i of a call in the wanted type; the conversion rules belong to the
// argument's As methods.
std::string Str(FuncCall& c, int i) {
  return c.Arg(i).AsStr();
}
int32_t Int(FuncCall& c, int i) {
  return c.Arg(i).AsInt();
}
long double Flt(FuncCall& c, int i) {
  return c.Arg(i).AsFloat();
}
bool Bool(FuncCall& c, int i) {
  return c.Arg(i).AsBool();
}

// Byte-wise Copy: positions below 1 start at 1, a negative count copies nothing.
std::string ByteCopy(const std::string& s, int32_t from, int64_t count) {
  // Example: Copy("abcdef", 0, 3) starts at 1 and gives "abc"; a start past the end gives an empty
  // text, and substr trims a count that runs past the end.
  if (from < 1) from = 1;
  if (count <= 0 || static_cast<size_t>(from) > s.size()) return {};
  return s.substr(static_cast<size_t>(from) - 1, static_cast<size_t>(count));
}

void ByteDelete(std::string& s, int32_t from, int64_t count) {
  // Unlike ByteCopy, a start below 1 deletes nothing; a count past the end deletes to the end.
  if (from < 1 || static_cast<size_t>(from) > s.size() || count <= 0) return;
  s.erase(static_cast<size_t>(from) - 1, static_cast<size_t>(count));
}

void ByteInsert(const std::string& sub, std::string& s, int32_t index) {
  CheckTextSize(static_cast<uint64_t>(s.size()) + sub.size());
  // Index 1 inserts before the first byte; indices below 1 go to the front, and indices past the
  // end append.
  size_t at = index < 1 ? 0 : static_cast<size_t>(index) - 1;
  if (at > s.size()) at = s.size();
  s.insert(at, sub);
}

int CompareBytes(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]);
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// Position (0-based) of the last byte of s that is one of `set` and not a trail byte, or npos.
size_t LastDelimiter(const std::string& s, std::string_view set) {
  size_t found = std::string::npos;
  // Walking by character keeps a trail byte equal to '\\' or '.' from counting as a separator.
  for (size_t i = 0; i < s.size(); i += cp932::CharLen(s, i))
    if (cp932::CharLen(s, i) == 1 && set.find(s[i]) != std::string_view::npos) found = i;
  return found;
}

std::string ExtractFilePath(const std::string& s) {
  const size_t p = LastDelimiter(s, "\\:");
  return p == std::string::npos ? std::string() : s.substr(0, p + 1);
}
std::string ExtractFileName(const std::string& s) {
  const size_t p = LastDelimiter(s, "\\:");
  return p == std::string::npos ? s : s.substr(p + 1);
}
std::string ExtractFileExt(const std::string& s) {
  const size_t p = LastDelimiter(s, ".\\:");
  // The dot must come after the last '\\' or ':', so "dir.x\\file" has no extension.
  return p != std::string::npos && s[p] == '.' ? s.substr(p) : std::string();
}
std::string ChangeFileExt(const std::string& s, const std::string& ext) {
  const size_t p = LastDelimiter(s, ".\\:");
  // With no extension the new one is appended: ChangeFileExt("a\\b", ".txt") gives "a\\b.txt".
  const size_t cut = p != std::string::npos && s[p] == '.' ? p : s.size();
  return s.substr(0, cut) + ext;
}

// Byte i (1-based) is a single-byte character.
bool IsSingleByteAt(const std::string& s, int32_t i) {
  if (i < 1 || static_cast<size_t>(i) > s.size()) return false;
  const size_t k = static_cast<size_t>(i) - 1;
  // Rejects a trail byte, the first byte of a double-byte character, and a lone lead byte at the
  // end.
  return !cp932::IsTrailAt(s, k) && cp932::CharLen(s, k) == 1 &&
         !cp932::IsLead(static_cast<uint8_t>(s[k]));
}

// Splits at every occurrence of a delimiter that starts on a character boundary.
std::vector<std::string> SplitAt(const std::string& s, const std::string& delim) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    // The delimiter is tried only at character starts; an empty text gives no parts, and a
    // trailing delimiter yields a final empty part.
    if (s.compare(i, delim.size(), delim) == 0) {
      out.push_back(s.substr(start, i - start));
      i += delim.size();
      start = i;
    } else {
      i += cp932::CharLen(s, i);
    }
  }
  out.push_back(s.substr(start));
  return out;
}

void CopyElement(TCustomParam& dst, int di, const TCustomParam& src, int si) {
  // The destination's type code picks the getter, so the source element is read already converted
  // to the destination's type.
  switch (dst.TypeCode()) {
    case kTypeInt:
      dst.SetIntAt(di, src.GetIntAt(si));
      break;
    case kTypeFloat:
      dst.SetFloatAt(di, src.GetFloatAt(si));
      break;
    case kTypeFlag:
      dst.SetBoolAt(di, src.GetBoolAt(si));
      break;
    default:
      dst.SetStrAt(di, src.GetStrAt(si));
      break;
  }
}

bool OneDim(const TCustomParam& v) {
  return v.Dims().size() <= 1;
}

// b's elements converted to a's type, taken before a changes (a and b may be one variable).
std::unique_ptr<TCustomParam> ConvertedCopy(const TCustomParam& a, const TCustomParam& b) {
  // A type code with no storage class falls back to a string copy.
  auto tmp = NewStorageParam(a.TypeCode());
  if (!tmp) tmp = NewStorageParam(kTypeStr);
  tmp->Resize1D(b.Count());
  for (int k = 0; k < b.Count(); ++k)
    CopyElement(*tmp, k, b, k);
  return tmp;
}

int InsertElements(TCustomParam& a, int32_t index, const TCustomParam& b) {
  const int n = a.Count();
  // A multi-dimensional array on either side leaves a unchanged and returns its count.
  if (!OneDim(a) || !OneDim(b)) return n;
  auto tmp = ConvertedCopy(a, b);
  const int m = tmp->Count();
  if (index < 0) index = 0;
  if (index > n) index = n;
  // The size is capped at INT32_MAX; elements shift from the top down so none is overwritten
  // before it moves, e.g. inserting 2 at index 1 of [a,b,c] moves c to 4, b to 3, then fills 1 and
  // 2.
  a.Resize1D(static_cast<int>(std::min<int64_t>(static_cast<int64_t>(n) + m, INT32_MAX)));
  for (int k = n - 1; k >= index; --k)
    CopyElement(a, k + m, a, k);
  for (int k = 0; k < m; ++k)
    CopyElement(a, index + k, *tmp, k);
  return a.Count();
}

void Fill(TCustomParam& a, const TCustomParam& v) {
  // The value is converted once to the array's type and every element gets it.
  switch (a.TypeCode()) {
    case kTypeInt:
      a.FillInt(v.AsInt());
      break;
    case kTypeFloat:
      a.FillFloat(v.AsFloat());
      break;
    case kTypeFlag:
      a.FillBool(v.AsBool());
      break;
    default:
      a.FillStr(v.AsStr());
      break;
  }
}

const char* const kWeekNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                   "Thursday", "Friday", "Saturday"};

const std::string& WeekJName(int i) {
  // The Japanese day names are converted from UTF-8 to CP932 once, on first use; a failed
  // conversion leaves that name empty.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const char* n : {"日", "月", "火", "水", "木", "金", "土"})
      v.push_back(cp932::FromUtf8(n).value_or(""));
    return v;
  }();
  // i must be 0..6, Sunday first.
  return names[static_cast<size_t>(i)];
}

long double Math(long double v) {
  return CheckFinite(v);
}

using Fn = void (*)(FuncCall&);

}  // namespace

void StoreStringArray(FuncCall& c, int i, const std::vector<std::string>& parts) {
  TParamStr v;
  if (!parts.empty()) {
    v.Resize1D(static_cast<int>(parts.size()));
    for (size_t k = 0; k < parts.size(); ++k)
      v.SetStrAt(static_cast<int>(k), parts[k]);
  }
  TParamCollectionItem* item = c.ItemOf(i);
  // A plain user variable whose type has a storage class is replaced outright by a string array,
  // changing its type; references, system items and a missing item instead go through
  // AssignConverted into the existing variable.
  if (item && NewStorageParam(item->Value().TypeCode()) &&
      dynamic_cast<TParamVar*>(&item->Value()) == nullptr && !item->IsSystem()) {
    item->SetValue(std::make_unique<TParamStr>(std::move(v)));
    return;
  }
  c.Var(i).AssignConverted(v);
}


void RegisterCoreFunctions(TSysFuncMan& man) {
  // Each name must already be known to FindFunction; a missing one fails registration with an
  // internal error.
  auto reg = [&](const char* name, Fn fn) {
    const int i = FindFunction(name);
    if (i < 0) throw Error("内部エラー");
    man.Register(i, fn);
  };

  // Strings.
  reg("IntToStr", [](FuncCall& c) {
    const int32_t n = Int(c, 0);
    if (!c.Has(1)) return c.D().SetStr(IntToText(n));
    // Hardened: the digit count is clamped to 0..255 (IntToHex too), because a format of
    // millions of zeros would only exhaust memory.
    const int d = std::clamp(Int(c, 1), 0, 255);
    char buf[300];
    // "%.*d" pads with leading zeros to at least d digits, so IntToStr(42, 5) gives "00042"; 300
    // bytes hold a sign and 255 digits.
    std::snprintf(buf, sizeof buf, "%.*d", d, n);
    c.D().SetStr(buf);
  });
  reg("IntToHex", [](FuncCall& c) {
    const int d = std::clamp(Int(c, 1), 0, 255);
    char buf[300];
    // The value is printed as its unsigned 32-bit pattern, so -1 gives FFFFFFFF, with upper-case
    // digits.
    std::snprintf(buf, sizeof buf, "%.*X", d, static_cast<uint32_t>(Int(c, 0)));
    c.D().SetStr(buf);
  });
  // Length counts bytes, so a double-byte character counts 2.
  reg("Length", [](FuncCall& c) { c.D().SetInt(static_cast<int32_t>(Str(c, 0).size())); });
  reg("JLength", [](FuncCall& c) { c.D().SetInt(jstr::JLength(Str(c, 0))); });
  reg("Copy", [](FuncCall& c) {
    const std::string s = Str(c, 0);
    // Without a count, Copy takes the rest of the text from the start position.
    c.D().SetStr(ByteCopy(s, Int(c, 1), c.Has(2) ? Int(c, 2) : static_cast<int64_t>(s.size())));
  });
  reg("JCopy", [](FuncCall& c) {
    const std::string s = Str(c, 0);
    c.D().SetStr(jstr::JCopy(s, Int(c, 1), c.Has(2) ? Int(c, 2) : INT32_MAX));
  });
  reg("Delete", [](FuncCall& c) {
    TCustomParam& v = c.Var(0);
    std::string s = v.AsStr();
    // The editing functions read the variable's text, change the copy and write it back with
    // SetStr.
    ByteDelete(s, Int(c, 1), c.Has(2) ? Int(c, 2) : static_cast<int64_t>(s.size()));
    v.SetStr(s);
  });
  reg("JDelete", [](FuncCall& c) {
    TCustomParam& v = c.Var(0);
    std::string s = v.AsStr();
    jstr::JDelete(s, Int(c, 1), c.Has(2) ? Int(c, 2) : INT32_MAX);
    v.SetStr(s);
  });
  reg("Insert", [](FuncCall& c) {
    const std::string sub = Str(c, 0);
    TCustomParam& v = c.Var(1);
    std::string s = v.AsStr();
    ByteInsert(sub, s, Int(c, 2));
    v.SetStr(s);
  });
  reg("JInsert", [](FuncCall& c) {
    const std::string sub = Str(c, 0);
    TCustomParam& v = c.Var(1);
    std::string s = v.AsStr();
    CheckTextSize(static_cast<uint64_t>(s.size()) + sub.size());
    jstr::JInsert(sub, s, Int(c, 2));
    v.SetStr(s);
  });
  reg("CompareStr", [](FuncCall& c) { c.D().SetInt(CompareBytes(Str(c, 0), Str(c, 1))); });
  reg("CompareText", [](FuncCall& c) { c.D().SetInt(cp932::CompareNoCase(Str(c, 0), Str(c, 1))); });
  reg("Pos", [](FuncCall& c) {
    const std::string sub = Str(c, 0), s = Str(c, 1);
    // An empty needle gives 0; positions are 1-based bytes, so Pos("b", "abc") gives 2.
    const size_t p = sub.empty() ? std::string::npos : s.find(sub);
    c.D().SetInt(p == std::string::npos ? 0 : static_cast<int32_t>(p) + 1);
  });
  reg("JPos", [](FuncCall& c) { c.D().SetInt(jstr::JPos(Str(c, 0), Str(c, 1))); });
  reg("Trim", [](FuncCall& c) {
    const std::string s = Str(c, 0);
    size_t b = 0, e = s.size();
    // Every byte up to 32 is stripped at both ends, control characters included.
    while (b < e && static_cast<uint8_t>(s[b]) <= 32)
      ++b;
    while (e > b && static_cast<uint8_t>(s[e - 1]) <= 32)
      --e;
    c.D().SetStr(s.substr(b, e - b));
  });
  reg("JTrim", [](FuncCall& c) { c.D().SetStr(jstr::JTrim(Str(c, 0))); });
  reg("Not", [](FuncCall& c) { c.D().SetBool(!Bool(c, 0)); });
  reg("LowerCase", [](FuncCall& c) { c.D().SetStr(cp932::Lower(Str(c, 0))); });
  reg("UpperCase", [](FuncCall& c) { c.D().SetStr(cp932::Upper(Str(c, 0))); });
  reg("StringOfChar", [](FuncCall& c) {
    const std::string s = Str(c, 0);
    const int32_t n = Int(c, 1);
    // A count of 0 or less gives an empty text before the size check is reached.
    if (n <= 0) return c.D().SetStr("");
    CheckTextSize(static_cast<uint64_t>(s.size()) * static_cast<uint64_t>(n));
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
      out += s;
    c.D().SetStr(out);
  });
  reg("StringReplace", [](FuncCall& c) {
    const std::string s = Str(c, 0), from = Str(c, 1), to = Str(c, 2);
    const bool all = c.Has(3) && Bool(c, 3);
    const bool noCase = c.Has(4) && Bool(c, 4);
    if (from.empty()) return c.D().SetStr(s);
    std::string out;
    size_t i = 0;
    bool done = false;
    while (i < s.size()) {
      // Matches are tried only at character starts and, without the all flag, stop after the first
      // replacement; characters that do not match are copied whole.
      const bool hit =
          !done && i + from.size() <= s.size() &&
          (noCase ? cp932::EqualNoCase(std::string_view(s).substr(i, from.size()), from)
                  : s.compare(i, from.size(), from) == 0);
      if (hit) {
        out += to;
        // The size is checked after each replacement, so an expanding replacement stops at 64 MiB.
        CheckTextSize(out.size());
        i += from.size();
        if (!all) done = true;
        continue;
      }
      const size_t n = cp932::CharLen(s, i);
      out.append(s, i, n);
      i += n;
    }
    c.D().SetStr(out);
  });
  reg("FixStr", [](FuncCall& c) {
    std::string s = Str(c, 0);
    // Drops a final lead byte that has no trail byte after it.
    if (!s.empty() && cp932::IsLead(static_cast<uint8_t>(s.back())) &&
        !cp932::IsTrailAt(s, s.size() - 1))
      s.pop_back();
    c.D().SetStr(s);
  });
  reg("HanToZen", [](FuncCall& c) { c.D().SetStr(jstr::HanToZen(Str(c, 0))); });
  reg("ZenToHan", [](FuncCall& c) { c.D().SetStr(jstr::ZenToHan(Str(c, 0))); });
  reg("AddDelimiter", [](FuncCall& c) {
    const std::string a = Str(c, 0), b = Str(c, 1);
    // AddDelimiter(a, b) puts a after b, and gives an empty text when b is empty.
    c.D().SetStr(b.empty() ? std::string() : b + a);
  });
  reg("StrToIntDef", [](FuncCall& c) {
    const auto v = TextToIntOpt(Str(c, 0));
    // The default argument is read only when the text does not parse.
    c.D().SetInt(v ? *v : Int(c, 1));
  });
  reg("StrToFloatDef", [](FuncCall& c) {
    const auto v = TextToFloatOpt(Str(c, 0));
    c.D().SetFloat(v ? *v : Flt(c, 1));
  });

  // Paths and files.
  reg("ExtractFilePath", [](FuncCall& c) { c.D().SetStr(ExtractFilePath(Str(c, 0))); });
  reg("ExtractFileName", [](FuncCall& c) { c.D().SetStr(ExtractFileName(Str(c, 0))); });
  reg("ExtractFileExt", [](FuncCall& c) { c.D().SetStr(ExtractFileExt(Str(c, 0))); });
  reg("ChangeFileExt", [](FuncCall& c) { c.D().SetStr(ChangeFileExt(Str(c, 0), Str(c, 1))); });
  reg("IsPathDelimiter", [](FuncCall& c) {
    const std::string s = Str(c, 0);
    const int32_t i = Int(c, 1);
    // IsSingleByteAt runs first, so the 1-based index is known to be in range before s is indexed.
    c.D().SetBool(IsSingleByteAt(s, i) && s[static_cast<size_t>(i) - 1] == '\\');
  });
  reg("IsDelimiter", [](FuncCall& c) {
    const std::string chars = Str(c, 0), s = Str(c, 1);
    const int32_t i = Int(c, 2);
    c.D().SetBool(IsSingleByteAt(s, i) &&
                  chars.find(s[static_cast<size_t>(i) - 1]) != std::string::npos);
  });
  reg("AddBackSlash", [](FuncCall& c) {
    std::string s = Str(c, 0);
    // A backslash is added unless the text ends in a single-byte '\\', so a final trail byte equal
    // to '\\' still gets one.
    if (s.empty() || !IsSingleByteAt(s, static_cast<int32_t>(s.size())) || s.back() != '\\')
      s += '\\';
    c.D().SetStr(s);
  });
  reg("FileExists", [](FuncCall& c) {
    const std::string name = Str(c, 0);
    TitleFiles* files = c.man.Files();
    // Without a file source the result is false, as it is for an empty name.
    c.D().SetBool(!name.empty() && files && files->FileExists(name));
  });
  reg("LoadTextFile", [](FuncCall& c) {
    const std::string name = Str(c, 1);
    TitleFiles* files = c.man.Files();
    if (name.empty() || !files) return;
    const auto data = files->ReadFile(name);
    if (!data || data->empty()) return;
    // An empty name, a missing source or an empty or unreadable file leaves the variable and the
    // result untouched; otherwise the lines replace the variable and the result becomes true.
    const std::vector<std::string> lines = SplitLines(AsText(*data));
    if (lines.empty()) return;
    StoreStringArray(c, 0, lines);
    c.D().SetBool(true);
  });

  // Arrays and variables.
  reg("GetArraySize", [](FuncCall& c) {
    TCustomParam& a = c.Var(0, "GetArraySize:変数が見つかりません");
    if (!c.Has(1)) return c.D().SetInt(a.Count());
    // The dimension argument counts from the last dimension: 0 gives the last one's size,
    // DimCount()-1 the first one's.
    c.D().SetInt(a.DimSize(a.DimCount() - 1 - Int(c, 1)));
  });
  reg("SetArray", [](FuncCall& c) {
    TCustomParam& a = c.Var(0, "SetArray:変数が見つかりません");
    std::vector<int32_t> sizes;
    // Every argument after the variable is one dimension size, in order.
    for (int i = 1; i < c.Count(); ++i)
      sizes.push_back(Int(c, i));
    a.SetDims(sizes);
  });
  reg("FillMem", [](FuncCall& c) { Fill(c.Var(0, "FillMem:変数が見つかりません"), c.Arg(1)); });
  reg("CopyMem", [](FuncCall& c) {
    TCustomParam& a = c.Var(0, "CopyMem:変数が見つかりません");
    TCustomParam& b = c.Var(1, "CopyMem:変数が見つかりません");
    a.Assign(b);
  });
  reg("CopyArray", [](FuncCall& c) {
    TCustomParam& a = c.Var(0);
    TCustomParam& b = c.Var(1);
    a.AssignConverted(b);
    c.D().SetBool(true);
  });
  reg("AddArray", [](FuncCall& c) {
    TCustomParam& a = c.Var(0);
    // Appending is inserting at the current count.
    c.D().SetInt(InsertElements(a, a.Count(), c.Var(1)));
  });
  reg("InsertArray", [](FuncCall& c) {
    TCustomParam& a = c.Var(0);
    c.D().SetInt(InsertElements(a, Int(c, 1), c.Var(2)));
  });
  reg("DeleteArray", [](FuncCall& c) {
    TCustomParam& a = c.Var(0);
    const int n = a.Count();
    if (!OneDim(a) || n == 0) return c.D().SetInt(n);
    // The index is clamped into the array and the count to what remains after it, so
    // DeleteArray(a, 8, 5) on 10 elements removes 2.
    const int index = std::clamp(Int(c, 1), 0, n - 1);
    const int count = std::clamp(Int(c, 2), 0, n - index);
    for (int k = index + count; k < n; ++k)
      CopyElement(a, k - count, a, k);
    a.Resize1D(n - count);
    c.D().SetInt(a.Count());
  });
  reg("ArrayToString", [](FuncCall& c) {
    TCustomParam& a = c.Var(0);
    // Elements are joined with CR LF unless a delimiter is given, and the size is checked after
    // each element.
    const std::string delim = c.Has(1) ? Str(c, 1) : "\r\n";
    std::string out;
    for (int i = 0, n = a.Count(); i < n; ++i) {
      if (i) out += delim;
      out += a.GetStrAt(i);
      CheckTextSize(out.size());
    }
    c.D().SetStr(out);
  });
  reg("StringToArray", [](FuncCall& c) {
    const std::string s = Str(c, 0);
    const std::string delim = c.Has(2) ? Str(c, 2) : "";
    // With no delimiter or an empty one the text splits into lines; the result is the number of
    // parts.
    const std::vector<std::string> parts = delim.empty() ? SplitLines(s) : SplitAt(s, delim);
    StoreStringArray(c, 1, parts);
    c.D().SetInt(static_cast<int32_t>(parts.size()));
  });
  reg("IndexOfStr", [](FuncCall& c) {
    TCustomParam& a = c.Var(0);
    // Case sensitivity defaults to on and partial matching to off.
    const bool cs = c.Has(2) ? Bool(c, 2) : true;
    const bool partial = c.Has(3) ? Bool(c, 3) : false;
    c.D().SetInt(a.IndexOfStr(Str(c, 1), cs, partial));
  });
  reg("SortStr", [](FuncCall& c) {
    TCustomParam& a = c.Var(0);
    std::vector<std::string> v;
    for (int i = 0, n = a.Count(); i < n; ++i)
      v.push_back(a.GetStrAt(i));
    // stable_sort keeps texts that differ only in case in their earlier order.
    std::stable_sort(v.begin(), v.end(), [](const std::string& x, const std::string& y) {
      return cp932::CompareNoCase(x, y) < 0;
    });
    for (size_t i = 0; i < v.size(); ++i)
      a.SetStrAt(static_cast<int>(i), v[i]);
  });
  reg("GetVarType", [](FuncCall& c) { c.D().SetInt(c.Arg(0).TypeCode()); });
  // Both functions look the name up in the store; AssignTemp records it as the store's tempName
  // only when it is found.
  reg("VarExists", [](FuncCall& c) { c.D().SetBool(c.store.FindItem(Str(c, 0)) != nullptr); });
  reg("AssignTemp", [](FuncCall& c) {
    const std::string name = Str(c, 0);
    if (name.empty() || !c.store.FindItem(name)) return;
    c.store.tempName = name;
    c.D().SetBool(true);
  });
  reg("Calc", [](FuncCall& c) {
    std::string text = Str(c, 0);
    size_t b = 0, e = text.size();
    // The text is trimmed of bytes up to 32 before compiling, as Trim does.
    while (b < e && static_cast<uint8_t>(text[b]) <= 32)
      ++b;
    while (e > b && static_cast<uint8_t>(text[e - 1]) <= 32)
      --e;
    text = text.substr(b, e - b);
    // Hardened: Calc inside Calc fails beyond 16 levels, because a text that calls itself would
    // otherwise recurse without end.
    if (c.man.calcDepth >= TSysFuncMan::kMaxCalcDepth) throw Error("Calcの入れ子が深すぎます");
    ++c.man.calcDepth;
    bool ran = false;
    try {
      TKovaParser p = CompileExpression(text);
      // The inner text runs against the caller's store and manager, so it can change the caller's
      // variables.
      p.Evaluate(c.store, c.man);
      ran = p.LastError().empty();
    } catch (const Error&) {
      // Compile errors of the inner text are ignored, as its run-time errors are.
    }
    // The depth drops back after both a finished run and a caught Error, so a failing inner text
    // does not count against later calls.
    --c.man.calcDepth;
    // Hardened: only a text that compiled and ran reports success, because a script that tests
    // the result must not take a failed text for a done one.
    if (ran && !text.empty()) c.D().SetBool(true);
  });

  // Mathematics.
  reg("Int", [](FuncCall& c) { c.D().SetInt(FloatToInt(Flt(c, 0))); });
  reg("Float", [](FuncCall& c) { c.D().SetFloat(Flt(c, 0)); });
  // Each result passes through CheckFinite, so a NaN or infinite result such as ArcSin(2) throws
  // instead of being stored.
  reg("Sin", [](FuncCall& c) { c.D().SetFloat(Math(std::sin(Flt(c, 0)))); });
  reg("Cos", [](FuncCall& c) { c.D().SetFloat(Math(std::cos(Flt(c, 0)))); });
  reg("Tan", [](FuncCall& c) { c.D().SetFloat(Math(std::tan(Flt(c, 0)))); });
  reg("ArcSin", [](FuncCall& c) { c.D().SetFloat(Math(std::asin(Flt(c, 0)))); });
  reg("ArcCos", [](FuncCall& c) { c.D().SetFloat(Math(std::acos(Flt(c, 0)))); });
  reg("ArcTan", [](FuncCall& c) { c.D().SetFloat(Math(std::atan(Flt(c, 0)))); });
  reg("ArcTan2", [](FuncCall& c) { c.D().SetFloat(Math(std::atan2(Flt(c, 0), Flt(c, 1)))); });
  reg("Hypot", [](FuncCall& c) { c.D().SetFloat(Math(std::hypot(Flt(c, 0), Flt(c, 1)))); });
  reg("Abs", [](FuncCall& c) {
    const int32_t n = Int(c, 0);
    // Negating through uint32 keeps Abs(INT32_MIN) defined; it gives INT32_MIN back.
    c.D().SetInt(n < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(n)) : n);
  });
  reg("Fabs", [](FuncCall& c) { c.D().SetFloat(std::fabs(Flt(c, 0))); });
  reg("Min", [](FuncCall& c) { c.D().SetInt(std::min(Int(c, 0), Int(c, 1))); });
  reg("Max", [](FuncCall& c) { c.D().SetInt(std::max(Int(c, 0), Int(c, 1))); });
  reg("Fmin", [](FuncCall& c) { c.D().SetFloat(std::min(Flt(c, 0), Flt(c, 1))); });
  reg("Fmax", [](FuncCall& c) { c.D().SetFloat(std::max(Flt(c, 0), Flt(c, 1))); });
  reg("Random", [](FuncCall& c) { c.D().SetInt(c.man.Random(Int(c, 0))); });

  // Dates and times.
  reg("EncodeDate",
      [](FuncCall& c) { c.D().SetFloat(EncodeDate(Int(c, 0), Int(c, 1), Int(c, 2))); });
  reg("EncodeTime",
      [](FuncCall& c) { c.D().SetFloat(EncodeTime(Int(c, 0), Int(c, 1), Int(c, 2))); });
  reg("DecodeDate", [](FuncCall& c) {
    const DateParts d = DecodeDate(Flt(c, 0));
    // The decoded parts are written into the variables named by arguments 1 to 3.
    c.Var(1).SetInt(d.year);
    c.Var(2).SetInt(d.month);
    c.Var(3).SetInt(d.day);
  });
  reg("DecodeTime", [](FuncCall& c) {
    const TimeParts t = DecodeTime(Flt(c, 0));
    c.Var(1).SetInt(t.hour);
    c.Var(2).SetInt(t.min);
    c.Var(3).SetInt(t.sec);
  });
  reg("GetYear", [](FuncCall& c) { c.D().SetInt(DecodeDate(Flt(c, 0)).year); });
  reg("GetMonth", [](FuncCall& c) { c.D().SetInt(DecodeDate(Flt(c, 0)).month); });
  reg("GetDay", [](FuncCall& c) { c.D().SetInt(DecodeDate(Flt(c, 0)).day); });
  reg("GetHour", [](FuncCall& c) { c.D().SetInt(DecodeTime(Flt(c, 0)).hour); });
  reg("GetMin", [](FuncCall& c) { c.D().SetInt(DecodeTime(Flt(c, 0)).min); });
  reg("GetSec", [](FuncCall& c) { c.D().SetInt(DecodeTime(Flt(c, 0)).sec); });
  reg("GetWeek", [](FuncCall& c) { c.D().SetInt(DayOfWeek(Flt(c, 0))); });
  reg("GetWeekStr", [](FuncCall& c) {
    const int w = DayOfWeek(Flt(c, 0));
    // The table is indexed by w - 1, so 1 names Sunday and 7 Saturday; a result of 0 gives an
    // empty name.
    c.D().SetStr(w ? kWeekNames[w - 1] : "");
  });
  reg("GetWeekJStr", [](FuncCall& c) {
    const int w = DayOfWeek(Flt(c, 0));
    c.D().SetStr(w ? WeekJName(w - 1) : std::string());
  });
}

}  // namespace kova
