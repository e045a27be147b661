#include "authoring/page_source.h"

#include <algorithm>
#include <map>
#include <set>

#include "authoring/command_rules.h"
#include "authoring/property_keys.h"
#include "authoring/source_syntax.h"
#include "common/cp932.h"
#include "scene/props.h"
#include "text/nxword.h"

namespace kova::authoring {

namespace {

// Stored form of the empty expression, given to fields left out and to blank expression text.
const Bytes kEmptyExpr = {0, 0, 0, 0};

// Leftover bytes are an error, so a raw [hex] block must hold exactly one expression.
PageExpr MakeExpr(const Bytes& stored) {
  ByteReader r(stored, "expression");
  PageExpr e = ReadPageExpr(r);
  if (!r.AtEnd()) r.Fail("bytes after the expression's operations");
  return e;
}

const std::map<std::string, uint8_t, std::less<>> kTypes = {
    {"int", 1}, {"float", 2}, {"bool", 3}, {"str", 4}};
const std::map<std::string, uint8_t, std::less<>> kScopes = {
    {"global", 0}, {"auto", 1}, {"local", 2}, {"status", 3}};
const std::map<std::string, uint8_t, std::less<>> kFlags = {{"false", 0}, {"true", 1}};

const std::map<std::string, uint8_t, std::less<>>* ByteNames(int code, std::string_view key) {
  if (code == kCmdVarNew && key == "type") return &kTypes;
  if (code == kCmdVarNew && key == "scope") return &kScopes;
  return &kFlags;
}

}  // namespace

Bytes CompileExpressionText(const std::string& text) {
  // Blank text, spaces and tabs only, gives the empty expression without running the expression
  // compiler.
  if (text.find_first_not_of(" \t") == std::string::npos) return kEmptyExpr;
  TBuildKovaParser b;
  b.Compile(text);
  return b.Save();
}

struct PageCompiler::Unit {
  // A label target waiting for Finish: the command and field to patch, the page and label names,
  // and the source line for errors.
  struct LabelRef {
    int command;
    size_t field;
    std::string page;   // CP932
    std::string label;  // CP932
    int line;
  };
  std::string file;
  std::unique_ptr<TPage> page;
  std::vector<LabelRef> labels;
};

namespace {

// A loop target to fill from AutoLoopTarget once the whole page is read, because the closing loop
// may come later.
struct PendingLoop {
  int command;
  size_t field;
  int line;
};

class PageParser {
 public:
  PageParser(std::string_view src, std::string pageName, std::string file, const PropertyKeys& keys)
      : src_(src),
        file_(std::move(file)),
        keys_(keys),
        page_(std::make_unique<TPage>(std::move(pageName))) {}

  std::unique_ptr<TPage> Run(std::vector<PageCompiler::Unit::LabelRef>& labels);

 private:
  // Errors carry file_ and line_, so code reporting after parsing first sets line_ to the line
  // concerned.
  [[noreturn]] void Fail(const std::string& what) const { throw SourceError(file_, line_, what); }
  void Directive(LineScanner& s);
  void Command(LineScanner& s, int indent);
  void Options(LineScanner& s, TCommand& c, bool& indentSet);
  PageExpr Expr(LineScanner& s);
  int64_t Integer(LineScanner& s, int64_t lo, int64_t hi, std::string_view what);
  void ResolveLoops();
  void BuildTable();
  Bytes TextBlock(LineScanner& s);
  std::vector<std::string> ReadHeredoc(const std::string& endWord);

  std::string_view src_;
  // Read position in src_; moves past each line and past the lines a text block takes.
  size_t pos_ = 0;
  // Lines a heredoc took after the current command's line.
  int heredocLines_ = 0;
  std::string file_;
  const PropertyKeys& keys_;
  // Number of the current source line; the first line read is 1.
  int line_ = 0;
  std::unique_ptr<TPage> page_;
  // Compiled pages are only written out: their commands need no behaviour.
  const CommandFactory commands_;
  // Order checks for directives: .ksb is refused once either is set, and .table once a command is
  // seen.
  bool headerSeen_ = false;
  bool commandSeen_ = false;
  // Explicit property table: record count, size and the records given.
  bool explicitTable_ = false;
  std::vector<Bytes> records_;
  uint32_t recordSize_ = kPropertyRecordBytes;
  // Source line of each command, for errors reported after parsing.
  std::vector<int> commandLines_;
  // Properties each command names (component commands only).
  std::vector<std::vector<int>> named_;
  // Commands whose parent expression is the default one, not written by the author.
  std::vector<int> defaultParent_;
  std::vector<PendingLoop> loops_;
  // Points at the caller's list during Run; Command appends label references and fills in their
  // page names.
  std::vector<PageCompiler::Unit::LabelRef>* labels_ = nullptr;
};

int64_t PageParser::Integer(LineScanner& s, int64_t lo, int64_t hi, std::string_view what) {
  const std::string word = s.Bare();
  auto v = ParseInteger(word, lo, hi);
  if (!v)
    Fail(std::string(what) + " must be an integer from " + std::to_string(lo) + " to " +
         std::to_string(hi) + ", not '" + word + "'");
  return *v;
}

// Reads {infix} text or a [hex] raw block; errors from compiling or validating are reported at the
// current line.
PageExpr PageParser::Expr(LineScanner& s) {
  const char c = s.Peek();
  try {
    if (c == '{') {
      const std::string text = s.Braced();
      auto conv = cp932::FromUtf8(text);
      if (!conv) Fail("expression cannot be written in CP932: " + text);
      Bytes stored;
      try {
        stored = CompileExpressionText(*conv);
      } catch (const SourceError&) {
        throw;
      } catch (const Error& e) {
        Fail("expression {" + text + "}: " + e.what());
      }
      return MakeExpr(stored);
    }
    if (c == '[') {
      const Bytes stored = ParseHexBytes(s.Bracketed());
      try {
        return MakeExpr(stored);
      } catch (const FormatError& e) {
        Fail("raw expression is not a valid stored block: " + e.What() + " at byte " +
             std::to_string(e.Offset()));
      }
    }
  } catch (const SourceError&) {
    throw;
  } catch (const Error& e) {
    Fail(e.what());
  }
  Fail("an expression {...} or a raw block [...] was expected");
}

void PageParser::Directive(LineScanner& s) {
  const std::string name = s.Bare();
  // The header must come before any command or table shape, and only once.
  if (name == ".ksb") {
    if (headerSeen_ || commandSeen_ || explicitTable_)
      Fail(".ksb must be the first line that is not a comment, and come once");
    headerSeen_ = true;
    std::set<std::string> seen;
    while (!s.AtEnd()) {
      const std::string key = s.Word();
      if (key.empty() || !s.Take("=")) Fail("key=value expected after .ksb");
      if (!seen.insert(key).second) Fail("duplicate key '" + key + "'");
      if (key == "version") {
        page_->SetVersion(
            static_cast<int32_t>(Integer(s, TPage::kMinVersion, TPage::kMaxVersion, "version")));
      } else if (key == "return") {
        const std::string word = s.Bare();
        auto it = kTypes.find(word);
        if (it != kTypes.end()) {
          page_->SetReturnType(it->second);
        } else if (auto v = ParseInteger(word, 0, 255)) {
          page_->SetReturnType(static_cast<uint8_t>(*v));
        } else {
          Fail("return takes int, float, bool, str or a number 0..255, not '" + word + "'");
        }
      } else {
        Fail("unknown key '" + key + "' (version or return)");
      }
    }
    return;
  }
  if (name == ".table") {
    if (commandSeen_) Fail(".table lines come before the commands");
    std::map<std::string, std::string> kv;
    uint32_t count = 0;
    bool shape = false;
    while (!s.AtEnd()) {
      const std::string key = s.Word();
      if (key.empty() || !s.Take("=")) Fail("key=value expected after .table");
      if (kv.count(key)) Fail("duplicate key '" + key + "'");
      if (key == "count") {
        count = static_cast<uint32_t>(Integer(s, 0, 0x10000, "count"));
        shape = true;
      } else if (key == "size") {
        recordSize_ = static_cast<uint32_t>(Integer(s, 0, UINT32_MAX, "size"));
        shape = true;
      } else if (key == "record") {
        // record is kept as a bare word and checked against the count once the line is fully read.
        kv[key] = s.Bare();
        continue;
      } else if (key == "hex") {
        try {
          kv[key] = s.QuotedCp932();
        } catch (const Error& e) {
          Fail(e.what());
        }
        continue;
      } else {
        Fail("unknown key '" + key + "' (count, size, record or hex)");
      }
      // count and size are parsed at once; the empty entry only marks them as given.
      kv[key] = "";
    }
    if (shape) {
      if (explicitTable_) Fail("the table's shape is given twice");
      if (kv.count("record") || kv.count("hex"))
        Fail("give the shape (count, size) and the records on separate .table lines");
      if (!kv.count("count") || !kv.count("size")) Fail(".table needs both count and size");
      // The size of an empty table is stored but never used, so any value is allowed there.
      if (uint64_t{count} * recordSize_ > (uint64_t{1} << 26)) Fail("the table is too large");
      explicitTable_ = true;
      records_.assign(count, Bytes());  // shorter records are written padded with zeros
      return;
    }
    if (!explicitTable_) Fail(".table count=N size=S must come before the records");
    if (!kv.count("record") || !kv.count("hex")) Fail(".table needs record=I and hex=\"...\"");
    // The index must lie within the count the shape line declared.
    auto idx = ParseInteger(kv["record"], 0, static_cast<int64_t>(records_.size()) - 1);
    if (!idx) Fail("record must be from 0 to " + std::to_string(records_.size()) + " - 1");
    Bytes bytes;
    try {
      bytes = ParseHexBytes(kv["hex"]);
    } catch (const Error& e) {
      Fail(std::string("hex: ") + e.what());
    }
    // A record may be shorter than the record size but never longer.
    if (bytes.size() > recordSize_)
      Fail("record is longer than the record size " + std::to_string(recordSize_));
    records_[static_cast<size_t>(*idx)] = std::move(bytes);
    return;
  }
  Fail("unknown directive '" + name + "' (.ksb or .table)");
}

// off and yield are bare words that exclude their disabled= and runon= forms; each option may come
// once.
void PageParser::Options(LineScanner& s, TCommand& c, bool& indentSet) {
  std::set<std::string> seen;
  while (!s.AtEnd()) {
    const std::string word = s.Word();
    if (word.empty()) Fail("option expected after ||, not '" + std::string(s.Rest()) + "'");
    if (!seen.insert(word).second) Fail("duplicate option '" + word + "'");
    if (word == "off") {
      if (seen.count("disabled")) Fail("off and disabled= together");
      c.disabled = 1;
      continue;
    }
    if (word == "yield") {
      if (seen.count("runon")) Fail("yield and runon= together");
      c.runOn = 0;
      continue;
    }
    if (!s.Take("=")) Fail("unknown option '" + word + "' (off, yield, line=, code=, indent=)");
    if (word == "line") {
      c.line = static_cast<int32_t>(Integer(s, INT32_MIN, INT32_MAX, "line"));
    } else if (word == "indent") {
      c.indent = static_cast<int32_t>(Integer(s, INT32_MIN, INT32_MAX, "indent"));
      indentSet = true;
    } else if (word == "code") {
      const int64_t v = Integer(s, 0, 255, "code");
      // Only the low seven bits select the command, so code=133 is accepted for a command with
      // code 5 and stored as 133.
      if ((v & 0x7F) != c.GetCode())
        Fail("code=" + std::to_string(v) + " does not select " + c.Info().name);
      c.codeByte = static_cast<uint8_t>(v);
    } else if (word == "disabled") {
      if (seen.count("off")) Fail("off and disabled= together");
      c.disabled = static_cast<uint8_t>(Integer(s, 0, 255, "disabled"));
    } else if (word == "runon") {
      if (seen.count("yield")) Fail("yield and runon= together");
      c.runOn = static_cast<uint8_t>(Integer(s, 0, 255, "runon"));
    } else {
      Fail("unknown option '" + word + "' (off, yield, line=, code=, indent=)");
    }
  }
}

// Every field starts at its zero default and keys replace the ones they name; then defaults that
// depend on the command fill fields not given, and the command is appended with its line and named
// properties recorded.
void PageParser::Command(LineScanner& s, int indent) {
  commandSeen_ = true;
  const std::string mnemonic = s.Word();
  const CommandInfo* info = CommandByName(mnemonic);
  if (!info)
    Fail("unknown command '" + (mnemonic.empty() ? std::string(s.Rest()) : mnemonic) + "'");
  // A name that CommandByName accepts but spells differently is refused, so each command has one
  // written form.
  if (mnemonic != info->name) Fail("command '" + mnemonic + "' is written " + info->name);
  auto cmd = commands_.Make(info->code, *page_);
  TCommand& c = *cmd;
  // The index the command will have once added, used by pending loops and label references.
  const int index = page_->Count();
  c.codeByte = info->code;
  c.indent = indent;
  c.line = line_;
  c.disabled = 0;
  c.runOn = 1;
  const int code = info->code;
  const int32_t version = page_->Version();

  // Defaults first; keys replace them.
  std::vector<bool> given(info->fields.size(), false);
  std::vector<int> named;
  // Every property key of the command goes into this one PropExprs, which is the value of the
  // command's property field.
  auto props = std::make_shared<PropExprs>();
  bool noParent = false;
  c.fields.clear();
  for (const FieldDef& f : info->fields) {
    switch (f.kind) {
      case FieldKind::kExpr:
        c.fields.emplace_back(PageExpr{});
        break;
      case FieldKind::kString:
        c.fields.emplace_back(std::string());
        break;
      case FieldKind::kI32:
        c.fields.emplace_back(int32_t{0});
        break;
      case FieldKind::kU8:
        c.fields.emplace_back(uint8_t{0});
        break;
      case FieldKind::kBlob:
        c.fields.emplace_back(Bytes());
        break;
      case FieldKind::kExprList:
        c.fields.emplace_back(std::vector<PageExpr>());
        break;
      case FieldKind::kProps:
        c.fields.emplace_back(props);
        break;
    }
  }
  std::set<std::string> seen;
  bool indentSet = false;
  while (!s.AtEnd()) {
    if (s.Take("||")) {
      Options(s, c, indentSet);
      break;
    }
    const std::string key = s.Word();
    if (key.empty() || !s.Take("="))
      Fail("key=value expected, not '" + std::string(s.Rest()) + "'");
    if (!seen.insert(key).second) Fail("duplicate key '" + key + "'");
    // The schema's field of this key.
    size_t fi = info->fields.size();
    for (size_t i = 0; i < info->fields.size(); ++i) {
      const FieldDef& f = info->fields[i];
      if (f.kind == FieldKind::kProps) continue;
      // Block fields also take the key hex, so hex= works for any of them.
      if (key == f.key || (f.kind == FieldKind::kBlob && key == "hex")) fi = i;
    }
    if (fi == info->fields.size()) {
      // A key that is not a field names a property, and only commands that create something take
      // properties.
      if (info->creates) {
        if (auto p = keys_.Find(key)) {
          if (props->Find(*p))
            Fail("property " + keys_.KeyOf(*p) + " is given twice");
          if (*p == PR_PARENT && s.Peek() != '{' && s.Peek() != '[') {
            // parent=none: the command carries no parent expression at all.
            if (s.Bare() != "none") Fail("parent takes {...}, [...] or none");
            noParent = true;
            continue;
          }
          props->Set(*p, Expr(s));
          named.push_back(*p);
          continue;
        }
      }
      Fail("unknown key '" + key + "' for " + info->name);
    }
    const FieldDef& f = info->fields[fi];
    // A field stored only from a later version than the page cannot be given.
    if (f.afterVersion >= 0 && version <= f.afterVersion)
      Fail("key '" + key + "' is stored only from version " + std::to_string(f.afterVersion + 1) +
           " on (this page is version " + std::to_string(version) + ")");
    given[fi] = true;
    FieldValue& v = c.fields[fi];
    switch (f.kind) {
      case FieldKind::kExpr:
        v = Expr(s);
        break;
      case FieldKind::kString:
        try {
          v = s.QuotedCp932();
        } catch (const Error& e) {
          Fail(key + ": " + e.what());
        }
        break;
      case FieldKind::kI32: {
        const char p = s.Peek();
        // A label target written :name or :"name" is stored as 0 and patched in Finish with the
        // label's command index; its page is filled in at the end of this method.
        if (p == ':' && IsLabelTarget(code, key)) {
          s.Take(":");
          std::string label;
          try {
            label = s.Peek() == '"' ? s.QuotedCp932() : [&] {
              auto conv = cp932::FromUtf8(s.Bare());
              if (!conv) throw Error("label cannot be written in CP932");
              return *conv;
            }();
          } catch (const Error& e) {
            Fail(e.what());
          }
          if (label.empty()) Fail("empty label after ':'");
          labels_->push_back({index, fi, "", label, line_});
          v = int32_t{0};
        } else if (IsLoopTarget(code, key) && s.Take("auto")) {
          loops_.push_back({index, fi, line_});
          v = int32_t{0};
        } else {
          // The range reaches UINT32_MAX so unsigned spellings fit; the cast maps 4294967295 to
          // -1.
          v = static_cast<int32_t>(Integer(s, INT32_MIN, UINT32_MAX, key));
        }
        break;
      }
      case FieldKind::kU8: {
        const std::string word = s.Bare();
        const auto* names = ByteNames(code, key);
        auto it = names->find(word);
        if (it != names->end()) {
          v = it->second;
        } else if (auto n = ParseInteger(word, 0, 255)) {
          v = static_cast<uint8_t>(*n);
        } else {
          std::string list;
          for (const auto& [n2, b] : *names)
            list += n2 + ", ";
          // The error lists the accepted names in map order, e.g. "flag takes false, true, or a
          // number 0..255".
          Fail(key + " takes " + list + "or a number 0..255, not '" + word + "'");
        }
        break;
      }
      case FieldKind::kBlob:
        // Under its own key a block field takes text=<<WORD followed by markup lines; under hex it
        // takes quoted hex.
        if (key != "hex") {
          if (!s.Take("<<"))
            Fail("the text block is written as " + key + "=<<END ... END or hex=\"...\"");
          v = TextBlock(s);
          break;
        }
        try {
          const std::string quoted = s.QuotedCp932();
          v = ParseHexBytes(quoted);
        } catch (const Error& e) {
          Fail(std::string("hex: ") + e.what());
        }
        break;
      case FieldKind::kExprList: {
        if (!s.Take("(")) Fail(key + " takes a list: ({...}, {...})");
        std::vector<PageExpr> list;
        // () gives an empty list; otherwise expressions separated by commas up to the closing
        // parenthesis.
        if (!s.Take(")")) {
          for (;;) {
            list.push_back(Expr(s));
            if (s.Take(")")) break;
            if (!s.Take(",")) Fail("',' or ')' expected in the list");
          }
        }
        v = std::move(list);
        break;
      }
      case FieldKind::kProps:
        break;
    }
  }
  // Odd leading spaces give indent -1, which is allowed only when indent= sets the value.
  if (!indentSet && indent < 0) Fail("indent by two spaces per level (or give || indent=N)");

  // Defaults that depend on the command.
  for (size_t i = 0; i < info->fields.size(); ++i) {
    const FieldDef& f = info->fields[i];
    if (given[i]) continue;
    const bool absent = f.afterVersion >= 0 && version <= f.afterVersion;
    if (f.kind == FieldKind::kExpr) {
      // A condition the page's version does not store keeps its empty default and is not checked
      // as required.
      if (absent) continue;
      const std::string_view key = f.key;
      if (key == "cond" && ConditionRequired(code))
        Fail(std::string(info->name) + " needs cond={...}");
      // Conditions that default to TRUE get the compiled TRUE; every other expression left out is
      // the empty expression.
      c.fields[i] =
          MakeExpr(key == "cond" && ConditionDefaultsTrue(code) ? CompileExpressionText("TRUE")
                                                                : kEmptyExpr);
    } else if (f.kind == FieldKind::kString && PageDefaultsToSelf(code, f.key)) {
      // Page fields that default to the page itself take the page's name when left out.
      c.fields[i] = page_->Name();
    } else if (f.kind == FieldKind::kI32 && IsLoopTarget(code, f.key) && !absent) {
      // A loop target left out behaves as auto.
      loops_.push_back({index, i, line_});
    } else if (f.kind == FieldKind::kU8 && code == kCmdVarNew &&
               std::string_view(f.key) == "type") {
      // A VarNew type left out is 1, the value named int.
      c.fields[i] = uint8_t{1};
    }
  }
  // Without parent= an object goes on the active screen: the empty parent expression says so.
  // Without any parent expression it would have no parent and never be drawn.
  const bool makesObject = info->creates && code != kCmdSaveCabinet && code != kCmdLoadCabinet;
  if (makesObject && !noParent && !props->Find(PR_PARENT)) {
    props->Set(PR_PARENT, MakeExpr(kEmptyExpr));
    named.push_back(PR_PARENT);
    // Recorded so BuildTable can drop this default parent when an explicit table gives the code no
    // parent bit.
    defaultParent_.push_back(index);
  }
  // A label reference without a page names a page given by key (or the page itself).
  for (auto& ref : *labels_)
    if (ref.command == index) ref.page = c.StrField(0);

  commandLines_.push_back(line_);
  named_.push_back(std::move(named));
  page_->Add(std::move(cmd));
}

// line_ is moved to each pending command's line so a failure points at it.
void PageParser::ResolveLoops() {
  const std::vector<int> closing = ClosingLoops(*page_);
  for (const PendingLoop& p : loops_) {
    line_ = p.line;
    TCommand& c = page_->At(p.command);
    const std::optional<int32_t> target = AutoLoopTarget(*page_, closing, p.command);
    if (!target) {
      // The error names the missing end of the loop from the command that asked for auto.
      if (c.GetCode() == kCmdWhile)
        Fail("While without a WhileLoop at the same indent to close it (exit=auto)");
      if (c.GetCode() == kCmdWhileLoop)
        Fail("WhileLoop without a While at the same indent before it (head=auto)");
      Fail(std::string(c.Info().name) + " outside a While loop (target=auto)");
    }
    c.fields[p.field] = *target;
  }
}

// Sets the property table from the .table lines or from the properties the commands named, then
// makes each creating command match it.
void PageParser::BuildTable() {
  PropertyTable& table = page_->Properties();
  if (explicitTable_) {
    page_->SetStoredRecords(records_, recordSize_);
  } else {
    // Without .table, each code gets the bit of every property any of its commands named, default
    // parents included.
    table = {};
    for (int i = 0; i < page_->Count(); ++i)
      for (int p : named_[static_cast<size_t>(i)])
        table.Set(page_->At(i).GetCode(), p);
    page_->StoreTable();
  }
  const PageExpr empty = MakeExpr(kEmptyExpr);
  for (int i = 0; i < page_->Count(); ++i) {
    TCommand& c = page_->At(i);
    if (!c.Info().creates) continue;
    auto& props = *std::get<std::shared_ptr<PropExprs>>(c.fields[0]);
    // A given table decides whether the code carries a parent; the default yields to it.
    if (explicitTable_ && !table.Has(c.GetCode(), PR_PARENT) &&
        std::find(defaultParent_.begin(), defaultParent_.end(), i) != defaultParent_.end())
      props.Erase(PR_PARENT);
    // Each bit in the table gets an expression on every command of that code, empty when not
    // given. A property without a bit can only come from an explicit table, since the implicit one
    // holds every named property.
    for (int p = 0; p < kPropertyCount; ++p) {
      const bool given = props.Find(p) != nullptr;
      if (table.Has(c.GetCode(), p)) {
        if (!given) props.Set(p, empty);
      } else if (given) {
        line_ = commandLines_[static_cast<size_t>(i)];
        Fail("property " + keys_.KeyOf(p) + " of " + c.Info().name +
             " has no bit in the page's .table");
      }
    }
  }
}

// The lines after the current one up to a line holding only the end word (spaces around it
// allowed); the lines are kept as written.
std::vector<std::string> PageParser::ReadHeredoc(const std::string& endWord) {
  // Every line read counts in heredocLines_ so Run can keep line numbers right after the block.
  std::vector<std::string> lines;
  while (pos_ <= src_.size()) {
    size_t end = src_.find('\n', pos_);
    if (end == std::string_view::npos) end = src_.size();
    std::string_view line = src_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++heredocLines_;
    // Only a trailing carriage return is dropped; spaces are trimmed just for comparing with the
    // end word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view word = line;
    while (!word.empty() && word.front() == ' ')
      word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ')
      word.remove_suffix(1);
    if (word == endWord) return lines;
    lines.emplace_back(line);
  }
  // Reached when the source ends before the end word.
  Fail("no line " + endWord + " ends the text that begins here");
}

// text=<<END: markup lines up to END, stored as the parsed document.
Bytes PageParser::TextBlock(LineScanner& s) {
  const std::string_view rest = s.Rest();
  // The end word must follow << with no space, so text=<< END is refused; other keys may follow it
  // on the same line.
  const std::string endWord = rest.empty() || rest[0] == ' ' ? std::string() : s.Word();
  if (endWord.empty()) Fail("<< takes an end word right after it (text=<<END)");
  std::vector<std::string> lines;
  for (const std::string& utf8 : ReadHeredoc(endWord)) {
    auto line = cp932::FromUtf8(utf8);
    if (!line) Fail("the text has a character that cannot be written in CP932: " + utf8);
    lines.push_back(std::move(*line));
  }
  TNxWord doc;
  // MarkupLines loads with the same default wait, so text blocks round-trip.
  doc.defaultWait = 50;
  try {
    doc.SetText(lines);
  } catch (const Error& e) {
    Fail(std::string("text: ") + e.what());
  }
  return doc.SaveToBytes();
}

// The page is moved out on return, so one parser compiles one page.
std::unique_ptr<TPage> PageParser::Run(std::vector<PageCompiler::Unit::LabelRef>& labels) {
  labels_ = &labels;
  while (pos_ <= src_.size()) {
    size_t end = src_.find('\n', pos_);
    if (end == std::string_view::npos) end = src_.size();
    std::string_view line = src_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++line_;
    // A UTF-8 byte order mark is ignored on the first line only.
    if (line_ == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ')
      ++spaces;
    const std::string_view body = line.substr(spaces);
    // Blank lines and lines whose first non-space character is # are skipped.
    if (body.empty() || body[0] == '#') continue;
    if (body[0] == '\t') Fail("indent with spaces (two per level), not tabs");
    LineScanner s(body);
    try {
      if (body[0] == '.') {
        Directive(s);
      } else {
        // Two spaces per level: 4 spaces give indent 2, while 3 spaces give -1, which Command
        // refuses unless indent= is set.
        Command(s, spaces % 2 ? -1 : static_cast<int>(spaces / 2));
      }
    } catch (const SourceError&) {
      throw;
    } catch (const Error& e) {
      // Errors that carry no line are reported at the current one.
      Fail(e.what());
    }
    // Lines a text block consumed are added after the command, so the next line gets its true
    // number.
    line_ += heredocLines_;
    heredocLines_ = 0;
  }
  ResolveLoops();
  BuildTable();
  return std::move(page_);
}

}  // namespace

PageCompiler::PageCompiler(const PropertyKeys& keys) : keys_(keys) {}
PageCompiler::~PageCompiler() = default;

void PageCompiler::Add(std::string_view source, std::string pageName, std::string file) {
  auto unit = std::make_unique<Unit>();
  // The file name is copied before being moved into the parser.
  unit->file = file;
  PageParser parser(source, std::move(pageName), std::move(file), keys_);
  // Parsing happens here, so source errors surface from Add; label references wait for Finish.
  unit->page = parser.Run(unit->labels);
  units_.push_back(std::move(unit));
}

// Resolves label references against all added pages and hands the pages out; units_ is emptied, so
// a second Finish returns nothing.
std::vector<std::unique_ptr<TPage>> PageCompiler::Finish() {
  std::map<std::string, TPage*> byName;
  // With two pages of the same name, emplace keeps the first one added.
  for (auto& u : units_)
    byName.emplace(u->page->Name(), u->page.get());
  for (auto& u : units_) {
    for (const auto& ref : u->labels) {
      auto it = byName.find(ref.page);
      if (it == byName.end())
        throw SourceError(u->file, ref.line,
                          "index=:" + cp932::ToUtf8(ref.label) + " names page \"" +
                              cp932::ToUtf8(ref.page) + "\", which is not part of this build");
      const TPage& target = *it->second;
      int found = -1;
      // The first Label command whose StrField(0) equals the label wins, and its index becomes the
      // field's value.
      for (int i = 0; i < target.Count() && found < 0; ++i)
        if (target.At(i).GetCode() == kCmdLabel && target.At(i).StrField(0) == ref.label) found = i;
      if (found < 0)
        throw SourceError(u->file, ref.line,
                          "page \"" + cp932::ToUtf8(ref.page) + "\" has no label \"" +
                              cp932::ToUtf8(ref.label) + "\"");
      u->page->At(ref.command).fields[ref.field] = int32_t{found};
    }
  }
  std::vector<std::unique_ptr<TPage>> pages;
  for (auto& u : units_)
    pages.push_back(std::move(u->page));
  units_.clear();
  return pages;
}

std::unique_ptr<TPage> CompilePageSource(std::string_view source, std::string pageName,
                                         std::string file, const PropertyKeys& keys) {
  // With a single page in the build, its label references can only resolve to itself.
  PageCompiler c(keys);
  c.Add(source, std::move(pageName), std::move(file));
  return std::move(c.Finish().front());
}

}  // namespace kova::authoring
