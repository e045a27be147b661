/*
 * Turns a loaded page back into source text that PageParser compiles to the same bytes, and dumps
 * the page's records with computed file offsets as JSON. Writer first plans which empty properties
 * must still be written and which loop targets can be left to auto. It then emits the .ksb header,
 * a .table block when the stored table cannot be rebuilt from the commands, and one line per
 * command followed by any text block lines. Every expression goes through ExpressionSource, which
 * keeps infix text only after compiling it back and comparing bytes. Text blocks likewise fall
 * back to hex when they do not round-trip.
 */
#include "authoring/page_decompile.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "authoring/command_rules.h"
#include "authoring/page_source.h"
#include "authoring/property_keys.h"
#include "authoring/source_syntax.h"
#include "common/cp932.h"
#include "common/json.h"
#include "expr/convert.h"
#include "expr/sysfunc.h"
#include "scene/props.h"
#include "text/markup.h"
#include "text/nxword.h"

namespace kova::authoring {

namespace {

// Stored form of an empty expression, the same four bytes CompileExpressionText returns for blank
// text; used wherever a field has no stored bytes.
const Bytes kEmptyExpr = {0, 0, 0, 0};

using ExprBytes = std::span<const uint8_t>;

bool Same(ExprBytes a, ExprBytes b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
// A missing block and the four-zero block both count as empty, so fields loaded either way are
// left out alike.
bool IsEmpty(ExprBytes b) {
  return b.empty() || Same(b, kEmptyExpr);
}
// An expression with no stored bytes is treated as the empty expression, so comparisons and hex
// output never see a zero-length block.
ExprBytes Stored(const PageExpr& e) {
  return e.Stored().empty() ? ExprBytes(kEmptyExpr) : e.Stored();
}

// A text block as markup lines (UTF-8) when they compile back to exactly these bytes.
std::optional<std::vector<std::string>> MarkupLines(const Bytes& b) {
  // TextBlock sets the same default wait before saving, so a block that passes this check is
  // rebuilt under the same setting.
  TNxWord doc;
  doc.defaultWait = 50;
  try {
    ByteReader r(b, "text");
    doc.LoadFromStream(r);
    // The block must be consumed completely and save back to identical bytes; anything the
    // document model would change or drop is left to the hex form.
    if (!r.AtEnd() || doc.SaveToBytes() != b) return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
  const std::optional<std::string> markup = WriteMarkup(doc);
  if (!markup) return std::nullopt;
  const std::string utf8 = cp932::ToUtf8(*markup);
  // Markup that does not survive CP932 to UTF-8 and back would compile to different bytes, so it
  // also falls back to hex.
  if (cp932::FromUtf8(utf8) != *markup) return std::nullopt;
  std::vector<std::string> lines;
  size_t start = 0;
  // The loop runs one past the end so the last segment is kept: "a\nb\n" gives "a", "b" and a
  // final empty line.
  for (size_t i = 0; i <= utf8.size(); ++i) {
    if (i < utf8.size() && utf8[i] != '\n') continue;
    lines.push_back(utf8.substr(start, i - start));
    start = i + 1;
  }
  // ReadHeredoc drops a trailing carriage return from each line it reads, so text holding '\r' is
  // kept as hex instead.
  for (const std::string& l : lines)
    if (l.find('\r') != std::string::npos) return std::nullopt;
  return lines;
}

// An end word that no line of the text equals (spaces around it aside).
std::string EndWord(const std::vector<std::string>& lines) {
  // Tries END, then END1, END2 and so on. Spaces around a line are ignored because ReadHeredoc
  // trims them before comparing, so a text line "  END " would end the block early and forces
  // END1.
  std::string word = "END";
  for (int n = 1;; ++n) {
    bool clash = false;
    for (const std::string& l : lines) {
      const size_t b = l.find_first_not_of(' ');
      const size_t e = l.find_last_not_of(' ');
      if (b != std::string::npos && l.substr(b, e - b + 1) == word) clash = true;
    }
    if (!clash) return word;
    word = "END" + std::to_string(n);
  }
}

bool IsTemp(const std::string& name) {
  // Operation destinations beginning with four underscores are treated as intermediate results
  // that GuessInfix folds into the operation that uses them.
  return name.rfind("____", 0) == 0;
}

// Integers and floats go through the shared formatters and flags become TRUE or FALSE; anything
// else is a double-quoted UTF-8 string with quote and backslash escaped by a backslash.
std::string ConstantText(const TCustomParam& o) {
  switch (o.TypeCode()) {
    case kTypeInt:
      return IntToText(o.AsInt());
    case kTypeFloat:
      return FloatToText(o.AsFloat());
    case kTypeFlag:
      return o.AsBool() ? "TRUE" : "FALSE";
    default: {
      std::string s = "\"";
      for (char c : cp932::ToUtf8(o.AsStr())) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
      }
      return s + "\"";
    }
  }
}

// A guess at infix text for the operations; the caller keeps it only when it compiles back to
// the same bytes.
std::optional<std::string> GuessInfix(const TKovaParser& p) {
  struct Temp {
    std::string text;
    bool binary;  // an operator result: needs parentheses inside another operation
  };
  // Pending intermediate results by destination name; each later use of the name is replaced by
  // its text.
  std::map<std::string, Temp> temps;
  std::string result;
  const auto& ops = p.Ops();
  for (size_t i = 0; i < ops.size(); ++i) {
    const TOpeData& op = ops[i];
    // A single-operand assignment only moves a value, so its operand is taken as written, without
    // the parentheses an operator result would otherwise get.
    const bool copy = op.code == kOpAssign && op.operands.size() == 1;
    std::vector<std::string> args;
    for (const auto& o : op.operands) {
      // Operator results are parenthesised whenever they feed another operation, whatever the
      // precedence: ____1 = a + b followed by ____2 = ____1 * 2 gives (a + b) * 2.
      if (auto* ref = dynamic_cast<const TParamVar*>(o.get())) {
        auto it = temps.find(ref->TargetName());
        if (it == temps.end())
          args.push_back(cp932::ToUtf8(ref->TargetName()));
        else if (it->second.binary && !copy)
          args.push_back("(" + it->second.text + ")");
        else
          args.push_back(it->second.text);
      } else {
        args.push_back(ConstantText(*o));
      }
    }
    std::string text;
    bool binary = false;
    if (copy) {
      text = args[0];
    } else if (op.code == kOpCall) {
      if (op.func >= kFunctionCount) return std::nullopt;  // a newer tool's function: raw form
      text = std::string(FunctionTable(op.func).name) + "(";
      for (size_t k = 0; k < args.size(); ++k)
        text += (k ? ", " : "") + args[k];
      text += ")";
    } else if (op.code == kOpDim && !args.empty()) {
      text = args[0] + "[";
      for (size_t k = 1; k < args.size(); ++k)
        text += (k > 1 ? ", " : "") + args[k];
      text += "]";
    } else if (args.size() == 2 && !OpName(op.code).empty()) {
      text = args[0] + " " + OpName(op.code) + " " + args[1];
      binary = true;
    } else {
      return std::nullopt;
    }
    const bool last = i + 1 == ops.size();
    auto known = temps.find(op.dest);
    // A Dim writes its element reference into a temporary even when the name is already known,
    // replacing the earlier entry; the last operation's text is the whole expression.
    if (IsTemp(op.dest) && (known == temps.end() || op.code == kOpDim)) {
      if (last)
        result = text;
      else
        temps[op.dest] = {text, binary};
    } else {
      // An assignment to a variable or to an element named before.
      if (!last) return std::nullopt;
      // The target is a known temporary's text or the variable's name: ____1 = x[1] by Dim, then
      // ____1 = 5 as the last operation, gives x[1] = 5.
      result = (known != temps.end() ? known->second.text : cp932::ToUtf8(op.dest)) + " = " + text;
    }
  }
  // An expression with no operations gets no infix text and is written in raw form.
  if (result.empty()) return std::nullopt;
  return result;
}

std::string Int(int64_t v) {
  return std::to_string(v);
}

// Run plans first and then writes; Command relies on forceEmpty_ and autoTarget_, which only the
// two plan steps fill.
class Writer {
 public:
  Writer(const TPage& page, const PropertyKeys& keys) : page_(page), keys_(keys) {}
  std::string Run();

 private:
  // Every output line goes through here so line_ stays equal to the line number the parser will
  // count, which decides whether a command needs line=.
  void Line(const std::string& s) {
    out_ += s;
    out_ += '\n';
    ++line_;
  }
  std::string Command(int index);
  void PlanProperties();
  void PlanLoops();

  const TPage& page_;
  const PropertyKeys& keys_;
  std::string out_;
  int line_ = 1;  // the line the next Line() writes
  // Lines after the current command: its text block and the end word.
  std::vector<std::string> heredoc_;
  // Set when the stored table differs from what the compiler would rebuild from the commands; the
  // table is then written record by record.
  bool explicitTable_ = false;
  // Per command: properties to write even when empty.
  std::vector<std::vector<bool>> forceEmpty_;
  std::vector<std::optional<int32_t>> autoTarget_;  // per command: the value "auto" gives
  // Stored form of TRUE, used to leave out conditions that default to TRUE.
  Bytes trueExpr_ = CompileExpressionText("TRUE");
};

// Decides whether the compiler's implicit table reproduces the stored one and, if so, which empty
// properties must still be written so the compiler sets the same bits.
void Writer::PlanProperties() {
  const int n = page_.Count();
  forceEmpty_.assign(static_cast<size_t>(n), std::vector<bool>(kPropertyCount, false));
  const PropertyTable& table = page_.Properties();
  // Implicit tables hold, per component code with commands, exactly the properties named.
  PropertyTable implicit;
  // The first command of each code is where forced empty properties go; named records, per code,
  // which properties some command gives a non-empty value.
  std::vector<int> firstOfCode(kCommandCodes, -1);
  std::vector<std::vector<bool>> named(kCommandCodes, std::vector<bool>(kPropertyCount, false));
  for (int i = 0; i < n; ++i) {
    const TCommand& c = page_.At(i);
    if (!c.Info().creates) continue;
    if (firstOfCode[c.GetCode()] < 0) firstOfCode[c.GetCode()] = i;
    const auto& props = *std::get<std::shared_ptr<PropExprs>>(c.Field(0));
    for (int p = 0; p < kPropertyCount; ++p) {
      // Only stored bits of codes that have creating commands enter the implicit copy, so any bit
      // set for a code without commands makes the tables differ.
      if (!table.Has(c.GetCode(), p)) continue;
      implicit.Set(c.GetCode(), p);
      const PageExpr* e = props.Find(p);
      if (e && !IsEmpty(e->Stored())) named[c.GetCode()][static_cast<size_t>(p)] = true;
    }
  }
  const auto& stored = page_.StoredRecords();
  // A record size or record count other than the compiler's own can only be reproduced with .table
  // lines.
  explicitTable_ = page_.StoredRecordSize() != kPropertyRecordBytes ||
                   stored.size() != static_cast<size_t>(kCommandCodes);
  for (size_t i = 0; !explicitTable_ && i < stored.size(); ++i) {
    Bytes rec(implicit.records[i].begin(), implicit.records[i].end());
    Bytes have = stored[i];
    // Records are compared after zero padding, so a shorter stored record alone does not force an
    // explicit table.
    have.resize(kPropertyRecordBytes, 0);
    if (have != rec) explicitTable_ = true;
  }
  if (explicitTable_) return;
  // Each bit that no command gives a value for is written as an empty property on the first
  // command of that code; the compiler then sets the bit and fills empty expressions for the other
  // commands.
  for (int code = 0; code < kCommandCodes; ++code) {
    if (firstOfCode[code] < 0) continue;
    // An omitted parent compiles to the empty expression, which sets the bit by itself.
    for (int p = 0; p < kPropertyCount; ++p)
      if ((p != PR_PARENT || code == kCmdSaveCabinet || code == kCmdLoadCabinet) &&
          implicit.Has(code, p) && !named[code][static_cast<size_t>(p)])
        forceEmpty_[static_cast<size_t>(firstOfCode[code])][static_cast<size_t>(p)] = true;
  }
}

void Writer::PlanLoops() {
  // The auto values need the whole page, so they are computed up front; a target equal to its auto
  // value is left out and ResolveLoops computes it again.
  const std::vector<int> closing = ClosingLoops(page_);
  autoTarget_.clear();
  for (int i = 0; i < page_.Count(); ++i)
    autoTarget_.push_back(AutoLoopTarget(page_, closing, i));
}

// Writes indentation, the mnemonic and the fields, most of them left out when the compiler's
// default gives the same value, then options after || for anything the parser would otherwise set
// differently.
std::string Writer::Command(int index) {
  const TCommand& c = page_.At(index);
  const CommandInfo& info = c.Info();
  const int code = c.GetCode();
  std::string s;
  // Indents from 0 to 40 levels are written as two spaces each; any other value, negative ones
  // included, goes in the indent= option.
  const bool spaces = c.indent >= 0 && c.indent <= 40;
  if (spaces) s.append(static_cast<size_t>(c.indent) * 2, ' ');
  s += info.name;
  for (size_t i = 0; i < info.fields.size(); ++i) {
    const FieldDef& f = info.fields[i];
    // Fields stored only from a later version than this page are skipped, as the parser rejects
    // them.
    if (f.afterVersion >= 0 && page_.Version() <= f.afterVersion) continue;
    const std::string_view key = f.key;
    const FieldValue& v = c.Field(i);
    std::string value;
    switch (f.kind) {
      case FieldKind::kExpr: {
        const ExprBytes b = Stored(std::get<PageExpr>(v));
        const bool trueDefault = key == "cond" && ConditionDefaultsTrue(code);
        const bool required = key == "cond" && ConditionRequired(code);
        // A TRUE-by-default condition is left out only when it is exactly TRUE, so an empty one is
        // written as {}; a required condition is written even when empty, because the parser fails
        // without it.
        if (trueDefault ? Same(b, trueExpr_) : (IsEmpty(b) && !required)) continue;
        value = ExpressionSource(b);
        break;
      }
      case FieldKind::kString: {
        const std::string& str = std::get<std::string>(v);
        // For fields that default to the page's own name, an empty string must be written
        // explicitly or the compiler would fill in the name.
        if (str.empty() && !PageDefaultsToSelf(code, key)) continue;
        value = "\"" + QuoteCp932(str) + "\"";
        break;
      }
      case FieldKind::kI32: {
        const int32_t n = std::get<int32_t>(v);
        if (IsLoopTarget(code, key)) {
          // A loop target is left out when auto would compute the same value; other integers
          // default to 0.
          if (autoTarget_[static_cast<size_t>(index)] == std::optional<int32_t>(n)) continue;
        } else if (n == 0) {
          continue;
        }
        value = Int(n);
        break;
      }
      case FieldKind::kU8: {
        const uint8_t b = std::get<uint8_t>(v);
        static const char* const kTypes[] = {"int", "float", "bool", "str"};
        static const char* const kScopes[] = {"global", "auto", "local", "status"};
        if (code == kCmdVarNew && key == "type") {
          // VarNew type and scope use the names the parser maps back (type 1..4, scope 0..3) and
          // are written even at their defaults; other values are written as numbers.
          value = b >= 1 && b <= 4 ? kTypes[b - 1] : Int(b);
        } else if (code == kCmdVarNew && key == "scope") {
          value = b <= 3 ? kScopes[b] : Int(b);
        } else {
          // Other byte fields default to 0; 1 is written as true, which the parser reads back
          // through its flag names.
          if (b == 0) continue;
          value = b == 1 ? "true" : Int(b);
        }
        break;
      }
      case FieldKind::kBlob: {
        const Bytes& b = std::get<Bytes>(v);
        if (b.empty()) continue;
        // The field becomes key=<<WORD and its lines are held in heredoc_ until Run writes them
        // right after this command's line.
        if (auto lines = MarkupLines(b)) {
          const std::string word = EndWord(*lines);
          s += " " + std::string(key) + "=<<" + word;
          heredoc_ = std::move(*lines);
          heredoc_.push_back(word);
          continue;
        }
        // The parser accepts hex= for any block field, so the field's own key is not needed.
        s += " hex=\"" + HexOf(b) + "\"";
        continue;
      }
      case FieldKind::kExprList: {
        const auto& list = std::get<std::vector<PageExpr>>(v);
        if (list.empty()) continue;
        value = "(";
        for (size_t k = 0; k < list.size(); ++k)
          value += (k ? ", " : "") + ExpressionSource(Stored(list[k]));
        value += ")";
        break;
      }
      case FieldKind::kProps: {
        const auto& props = *std::get<std::shared_ptr<PropExprs>>(v);
        // Only a table of its own can leave out the parent that an omitted key gives.
        if (!explicitTable_ && code != kCmdSaveCabinet && code != kCmdLoadCabinet &&
            !page_.Properties().Has(code, PR_PARENT))
          s += " " + keys_.KeyOf(PR_PARENT) + "=none";
        // Every property with a bit for this code is considered; empty ones are left out unless
        // PlanProperties forced them, since the compiler fills empty expressions for bits it sets.
        for (int p = 0; p < kPropertyCount; ++p) {
          if (!page_.Properties().Has(code, p)) continue;
          const PageExpr* e = props.Find(p);
          const ExprBytes b = e ? Stored(*e) : ExprBytes(kEmptyExpr);
          if (IsEmpty(b) && !forceEmpty_[static_cast<size_t>(index)][static_cast<size_t>(p)])
            continue;
          s += " " + keys_.KeyOf(p) + "=" + ExpressionSource(b);
        }
        continue;
      }
    }
    s += " " + std::string(key) + "=" + value;
  }
  std::string opts;
  // Options are written only where they differ from the parser's defaults: disabled 0, runOn 1,
  // line equal to the source line, code byte equal to the command code.
  if (c.disabled == 1) opts += " off";
  if (c.disabled > 1) opts += " disabled=" + Int(c.disabled);
  if (c.runOn == 0) opts += " yield";
  if (c.runOn > 1) opts += " runon=" + Int(c.runOn);
  // line_ is the line this command will occupy, because Command runs before Line writes it.
  if (c.line != line_) opts += " line=" + Int(c.line);
  // The parser accepts a code byte whose low seven bits match the command code, so the differing
  // high bits are kept this way.
  if (c.codeByte != code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", c.codeByte);
    opts += " code=" + std::string(buf);
  }
  if (!spaces) opts += " indent=" + Int(c.indent);
  if (!opts.empty()) s += " ||" + opts;
  return s;
}

std::string Writer::Run() {
  if (page_.Version() > TPage::kMaxVersion)
    throw Error("page version " + Int(page_.Version()) +
                " is newer than 110; the player loads it as an empty page");
  PlanProperties();
  PlanLoops();
  static const char* const kTypes[] = {"int", "float", "bool", "str"};
  const uint8_t rt = page_.ReturnType();
  // A return type outside the four names is written as its number, which the parser also accepts.
  Line(".ksb version=" + Int(page_.Version()) +
       " return=" + (rt >= 1 && rt <= 4 ? kTypes[rt - 1] : Int(rt)));
  if (explicitTable_) {
    const auto& stored = page_.StoredRecords();
    Line(".table count=" + Int(static_cast<int64_t>(stored.size())) +
         " size=" + Int(page_.StoredRecordSize()));
    for (size_t i = 0; i < stored.size(); ++i) {
      // Trailing zeros are dropped and all-zero records omitted, since the parser starts each
      // record empty and pads shorter ones with zeros.
      Bytes rec = stored[i];
      while (!rec.empty() && rec.back() == 0)
        rec.pop_back();
      if (!rec.empty())
        Line(".table record=" + Int(static_cast<int64_t>(i)) + " hex=\"" + HexOf(rec) + "\"");
    }
  }
  for (int i = 0; i < page_.Count(); ++i) {
    Line(Command(i));
    // Text block lines follow their command directly and are cleared so the next command starts
    // without any.
    for (const std::string& l : heredoc_)
      Line(l);
    heredoc_.clear();
  }
  return out_;
}

void JsonString(std::string& out, std::string_view utf8) {
  AppendJsonString(out, utf8);
}

}  // namespace

std::string ExpressionSource(std::span<const uint8_t> stored) {
  // The empty expression is written {}, which the parser compiles back to the four zero bytes.
  if (IsEmpty(stored)) return "{}";
  try {
    TKovaParser p;
    p.Load(stored);
    if (auto text = GuessInfix(p)) {
      auto conv = cp932::FromUtf8(*text);
      // Control characters and braces would break the one-line braced form, so such text is not
      // used.
      const bool plain = std::none_of(text->begin(), text->end(), [](char ch) {
        return static_cast<unsigned char>(ch) < 0x20 || ch == '{' || ch == '}';
      });
      // The source scanner must find the same text between the braces.
      const std::string braced = "{" + *text + "}";
      LineScanner scan(braced);
      bool scans = false;
      try {
        scans = plain && scan.Braced() == *text && scan.AtEnd();
      } catch (const Error&) {
      }
      // Only text that converts to CP932, scans back unchanged and compiles to identical bytes is
      // kept; everything else, load failures included, is written as [hex].
      if (conv && scans && Same(CompileExpressionText(*conv), stored)) return "{" + *text + "}";
    }
  } catch (const Error&) {
    // Not reproducible from text: the raw form below.
  }
  return "[" + HexOf(stored) + "]";
}

std::string DecompilePage(const TPage& page, const PropertyKeys& keys) {
  return Writer(page, keys).Run();
}

std::string DumpPageJson(const TPage& page, const PropertyKeys& keys) {
  std::string o = "{\n";
  const auto& stored = page.StoredRecords();
  // Offsets are summed from sizes rather than read back: every record advances by the stored
  // record size even when omitted, and each command by the size WriteCommand gives.
  size_t off = 13;
  o += "  \"version\": " + Int(page.Version()) + ",\n";
  o += "  \"returnType\": " + Int(page.ReturnType()) + ",\n";
  o += "  \"table\": {\"offset\": 5, \"count\": " + Int(static_cast<int64_t>(stored.size())) +
       ", \"size\": " + Int(page.StoredRecordSize()) + ", \"records\": [";
  bool first = true;
  for (size_t i = 0; i < stored.size(); ++i) {
    Bytes rec = stored[i];
    rec.resize(page.StoredRecordSize(), 0);
    if (std::any_of(rec.begin(), rec.end(), [](uint8_t b) { return b != 0; })) {
      o += std::string(first ? "" : ", ") + "{\"record\": " + Int(static_cast<int64_t>(i)) +
           ", \"offset\": " + Int(static_cast<int64_t>(off)) + ", \"hex\": \"" + HexOf(rec) + "\"}";
      first = false;
    }
    off += page.StoredRecordSize();
  }
  o += "]},\n";
  o += "  \"commandCount\": {\"offset\": " + Int(static_cast<int64_t>(off)) +
       ", \"value\": " + Int(page.Count()) + "},\n";
  off += 4;
  o += "  \"commands\": [";
  for (int i = 0; i < page.Count(); ++i) {
    const TCommand& c = page.At(i);
    ByteWriter w;
    page.WriteCommand(w, c);
    o += std::string(i ? "," : "") + "\n    {\"index\": " + Int(i) +
         ", \"offset\": " + Int(static_cast<int64_t>(off)) +
         ", \"size\": " + Int(static_cast<int64_t>(w.Size())) + ", \"code\": " + Int(c.GetCode()) +
         ", \"codeByte\": " + Int(c.codeByte) + ", \"name\": \"" + c.Info().name +
         "\", \"indent\": " + Int(c.indent) + ", \"disabled\": " + Int(c.disabled) +
         ", \"runOn\": " + Int(c.runOn) + ", \"line\": " + Int(c.line) + ", \"fields\": [";
    // Field offsets accumulate from the sizes passed to field, so each case below counts bytes as
    // the writer lays them out: strings and blocks four more than their length, an expression list
    // four plus each expression.
    size_t at = off + 11;
    bool firstField = true;
    auto field = [&](std::string_view key, const std::string& value, size_t size) {
      o += std::string(firstField ? "" : ", ") + "{\"key\": ";
      JsonString(o, key);
      o += ", \"offset\": " + Int(static_cast<int64_t>(at)) + ", \"value\": " + value + "}";
      at += size;
      firstField = false;
    };
    auto hex = [](ExprBytes b) { return "\"" + HexOf(b) + "\""; };
    const auto& defs = c.Info().fields;
    for (size_t k = 0; k < defs.size(); ++k) {
      const FieldDef& f = defs[k];
      if (f.afterVersion >= 0 && page.Version() <= f.afterVersion) continue;
      const FieldValue& v = c.Field(k);
      switch (f.kind) {
        case FieldKind::kExpr: {
          const ExprBytes b = Stored(std::get<PageExpr>(v));
          field(f.key, hex(b), b.size());
          break;
        }
        case FieldKind::kString: {
          const std::string& str = std::get<std::string>(v);
          std::string js;
          JsonString(js, cp932::ToUtf8(str));
          field(f.key, js, 4 + str.size());
          break;
        }
        case FieldKind::kI32:
          field(f.key, Int(std::get<int32_t>(v)), 4);
          break;
        case FieldKind::kU8:
          field(f.key, Int(std::get<uint8_t>(v)), 1);
          break;
        case FieldKind::kBlob: {
          const Bytes& b = std::get<Bytes>(v);
          field(f.key, hex(b), 4 + b.size());
          break;
        }
        case FieldKind::kExprList: {
          const auto& list = std::get<std::vector<PageExpr>>(v);
          std::string arr = "[";
          size_t size = 4;
          for (size_t e = 0; e < list.size(); ++e) {
            arr += (e ? ", " : "") + hex(Stored(list[e]));
            size += Stored(list[e]).size();
          }
          field(f.key, arr + "]", size);
          break;
        }
        case FieldKind::kProps: {
          const auto& props = *std::get<std::shared_ptr<PropExprs>>(v);
          // Only properties with a bit for this code are listed, each with the empty expression
          // when none is stored, the same set Command writes from.
          for (int p = 0; p < kPropertyCount; ++p) {
            if (!page.Properties().Has(c.GetCode(), p)) continue;
            const PageExpr* e = props.Find(p);
            const ExprBytes b = e ? Stored(*e) : ExprBytes(kEmptyExpr);
            field(keys.KeyOf(p), hex(b), b.size());
          }
          break;
        }
      }
    }
    o += "]}";
    off += w.Size();
  }
  o += "\n  ]\n}\n";
  return o;
}

}  // namespace kova::authoring
