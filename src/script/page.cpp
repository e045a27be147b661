/*
 * Loads and writes pages by walking the command schema. A page holds a header with version and
 * return type, the property table records, each command's fixed header and schema fields, then any
 * trailing bytes, which are kept for write-back. Expressions are held as their stored bytes in a
 * shared, reference-counted block, and a parser is built from them only when first asked for. The
 * factory turns a code into a command object. A page's property table decides which properties a
 * creating command's record holds, for both reading and writing.
 */
#include "script/page.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

#include "common/cp932.h"
#include "expr/stored_check.h"

namespace kova {

// ---- expressions and handler names ----

struct PageExpr::Block {
  // Starts at 1 for the PageExpr that allocates the block; each copy adds one.
  std::atomic<uint32_t> holders{1};
  size_t size = 0;
  // Owned; set once, by whichever copy runs first.
  std::atomic<TKovaParser*> parser{nullptr};

  // The bytes follow the block in its allocation.
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
  std::span<const uint8_t> Stored() const {
    return {reinterpret_cast<const uint8_t*>(this + 1), size};
  }
};

PageExpr::PageExpr(std::span<const uint8_t> stored) {
  // One allocation holds the block followed by the stored bytes, which Data and Stored address
  // just past the block.
  void* memory = ::operator new(sizeof(Block) + stored.size());
  block_ = new (memory) Block;
  block_->size = stored.size();
  if (!stored.empty()) std::memcpy(block_->Data(), stored.data(), stored.size());
}

PageExpr::PageExpr(const PageExpr& other) noexcept : block_(other.block_) {
  if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
}

PageExpr::~PageExpr() {
  // Only the holder whose decrement saw 1 frees the block. acq_rel makes every other holder's use
  // of the block happen before it is destroyed.
  if (!block_ || block_->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  delete block_->parser.load(std::memory_order_acquire);
  block_->~Block();
  ::operator delete(block_);
}

std::span<const uint8_t> PageExpr::Stored() const {
  return block_ ? block_->Stored() : std::span<const uint8_t>();
}

TKovaParser* PageExpr::Parser() const {
  if (!block_) return nullptr;
  if (TKovaParser* p = block_->parser.load(std::memory_order_acquire)) return p;
  // Built lazily from the stored bytes on first request.
  auto built = std::make_unique<TKovaParser>();
  built->Load(block_->Stored());  // checked when it was read, so it loads
  TKovaParser* first = nullptr;
  // Two threads may build it at once: the first one stored is kept by every copy.
  if (block_->parser.compare_exchange_strong(first, built.get(), std::memory_order_acq_rel))
    return built.release();
  // When another thread stored first, the local parser is destroyed by its unique_ptr and the
  // stored one is returned.
  return first;
}

// The expression is skipped to find its end and its raw bytes are copied, so writing it back
// reproduces them exactly.
PageExpr ReadPageExpr(ByteReader& r) {
  const size_t start = r.Pos();
  SkipStoredExpression(r);
  return PageExpr(r.ReadSince(start));
}

PageExpr CompilePageExpr(const std::string& text) {
  // The evaluator's own writing of the compiled text, as a page saved by the player holds it.
  ByteWriter w;
  CompileExpression(text).SaveToStream(w);
  return PageExpr(w.Data());
}

// entries_ stays sorted by property code, because Set inserts at the lower bound. Find is a binary
// search that returns null when the code is absent.
const PageExpr* PropExprs::Find(int prop) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), prop,
                                   [](const Entry& e, int p) { return e.prop < p; });
  return it != entries_.end() && it->prop == prop ? &it->expr : nullptr;
}

void PropExprs::Set(int prop, PageExpr e) {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), prop,
                                   [](const Entry& x, int p) { return x.prop < p; });
  // An existing entry is replaced, so a property holds at most one expression. The code is stored
  // as a byte, which fits codes below kPropertyCount.
  if (it != entries_.end() && it->prop == prop)
    it->expr = std::move(e);
  else
    entries_.insert(it, Entry{static_cast<uint8_t>(prop), std::move(e)});
}

void PropExprs::Erase(int prop) {
  std::erase_if(entries_, [&](const Entry& e) { return e.prop == prop; });
}

// Example: "dir\a.txt:start" gives page "dir\a.ksb" and label "start". In "c:\x" the colon comes
// before the last backslash, so there is no label and the page becomes "c:\x.ksb".
HandlerName SplitHandlerName(std::string_view h) {
  // The label colon must come after the last '.' and '\', so "c:\x" style names keep theirs.
  const auto last = [&](char ch) {
    const size_t p = cp932::FindLastChar(h, ch);
    return p == std::string_view::npos ? -1L : static_cast<long>(p);
  };
  const long limit = std::max(last('.'), last('\\'));
  size_t colon = std::string_view::npos;
  // Steps by whole characters, so a colon byte inside a two-byte character is not taken. The last
  // qualifying colon wins.
  for (size_t i = 0; i < h.size(); i += cp932::CharLen(h, i))
    if (h[i] == ':' && cp932::CharLen(h, i) == 1 && static_cast<long>(i) > limit) colon = i;
  HandlerName n;
  std::string file(colon == std::string_view::npos ? h : h.substr(0, colon));
  if (colon != std::string_view::npos) n.label = std::string(h.substr(colon + 1));
  // The extension, when there is one after the last separator, becomes "ksb".
  const size_t fdot = cp932::FindLastChar(file, '.');
  const size_t fslash = cp932::FindLastChar(file, '\\');
  if (fdot != std::string::npos && (fslash == std::string::npos || fdot > fslash))
    file = file.substr(0, fdot + 1) + "ksb";
  else
    file += ".ksb";
  n.page = std::move(file);
  return n;
}

// ---- factory ----

// commands.cpp
std::unique_ptr<TCommand> MakeUnavailableCommand(TPage& page, const CommandInfo& info);

void CommandFactory::Register(int code, Maker maker) {
  // Codes outside 0 to 60 are ignored.
  if (code >= 0 && code < kCommandCodes) makers_[static_cast<size_t>(code)] = std::move(maker);
}

bool CommandFactory::Has(int code) const {
  return code >= 0 && code < kCommandCodes && makers_[static_cast<size_t>(code)] != nullptr;
}

std::unique_ptr<TCommand> CommandFactory::Make(int code, TPage& page) const {
  // A code with no schema entry throws. A code with an entry but no maker still loads, as the
  // unavailable command.
  const CommandInfo* info = CommandByCode(code);
  if (!info) throw Error("不正なコマンド");
  if (Has(code)) return makers_[static_cast<size_t>(code)](page, *info);
  return MakeUnavailableCommand(page, *info);
}

// ---- page ----

void TPage::SetStoredRecords(std::vector<Bytes> records, uint32_t size) {
  stored_ = std::move(records);
  storedSize_ = size;
  props_ = {};
  // Record i is the property table row of command code i. Only the first 21 bytes of each of the
  // first 61 records are used, and shorter records leave zeros. stored_ keeps every record whole
  // for Save.
  for (size_t i = 0; i < stored_.size() && i < kCommandCodes; ++i)
    std::copy_n(stored_[i].begin(), std::min<size_t>(stored_[i].size(), kPropertyRecordBytes),
                props_.records[i].begin());
}

// Rebuilds the stored records from the table, one 21-byte record per command code.
void TPage::StoreTable() {
  std::vector<Bytes> records;
  for (const auto& rec : props_.records)
    records.emplace_back(rec.begin(), rec.end());
  stored_ = std::move(records);
  storedSize_ = kPropertyRecordBytes;
}

void TPage::Load(std::span<const uint8_t> data, const CommandFactory& commands) {
  commands_.clear();
  trailing_.clear();
  ByteReader r(data, cp932::ToUtf8(name_));
  version_ = r.I32();
  // A version above kMaxVersion returns with no commands and no error.
  if (version_ > kMaxVersion) return;  // a newer tool's page: left empty, as the player does
  if (version_ < kMinVersion)
    throw PageTooOldError(cp932::ToUtf8(name_) + "\nリビルドしてください");
  returnType_ = r.U8();
  const uint32_t n = r.U32();
  const uint32_t size = r.U32();
  // When records have a size, their count and size go through r.Count before being read.
  if (size > 0) r.Count(n, size, "property record");
  // Hardened: more than 65536 property records is damage, because records of size 0 would
  // otherwise let any count through.
  if (n > 0x10000) r.Fail("too many property records");
  std::vector<Bytes> records;
  for (uint32_t i = 0; i < n; ++i) {
    auto rec = r.Span(size);
    records.emplace_back(rec.begin(), rec.end());
  }
  SetStoredRecords(std::move(records), size);
  // Each command takes at least 11 bytes: the code byte, indent, disabled flag, run-on flag and
  // line read in ReadCommand. The count is checked with that minimum.
  const uint32_t m = r.Count(r.U32(), 11, "command");
  commands_.reserve(m);
  for (uint32_t i = 0; i < m; ++i)
    commands_.push_back(ReadCommand(r, commands));
  // The stated count decides where the page ends; what a newer tool may append is kept only so
  // the page writes back unchanged.
  const auto rest = r.Span(r.Left());
  trailing_.assign(rest.begin(), rest.end());
}

std::unique_ptr<TCommand> TPage::ReadCommand(ByteReader& r, const CommandFactory& commands) {
  const size_t at = r.Pos();
  const uint8_t codeByte = r.U8();
  // The low seven bits select the command. codeByte keeps the whole byte, top bit included, so
  // WriteCommand writes it back unchanged.
  const int code = codeByte & 0x7F;
  if (!CommandByCode(code)) r.FailAt(at, "不正なコマンド (" + std::to_string(code) + ")");
  auto c = commands.Make(code, *this);
  c->codeByte = codeByte;
  c->indent = r.I32();
  c->disabled = r.U8();
  c->runOn = r.U8();
  c->line = r.I32();
  const auto& defs = c->Info().fields;
  c->fields.reserve(defs.size());
  // Fields are read in schema order, one value per FieldDef, so the position structs index
  // c->fields directly.
  for (const FieldDef& f : defs)
    c->fields.push_back(ReadField(r, f, code));
  return c;
}

FieldValue TPage::ReadField(ByteReader& r, const FieldDef& f, int code) const {
  // Absent in this version: an empty value of the kind keeps positions stable.
  const bool absent = f.afterVersion >= 0 && version_ <= f.afterVersion;
  if (absent && f.kind == FieldKind::kExpr) return PageExpr{};
  if (absent) return int32_t{0};
  switch (f.kind) {
    case FieldKind::kExpr:
      return ReadPageExpr(r);
    case FieldKind::kString:
      return r.Str(r.U32());
    case FieldKind::kI32:
      return r.I32();
    case FieldKind::kU8:
      return r.U8();
    case FieldKind::kBlob: {
      const auto b = r.Span(r.U32());
      return Bytes(b.begin(), b.end());
    }
    case FieldKind::kExprList: {
      // Each expression is counted as at least four bytes, the count word of an empty one.
      const uint32_t k = r.Count(r.U32(), 4, "expression");
      std::vector<PageExpr> list;
      list.reserve(k);
      for (uint32_t i = 0; i < k; ++i)
        list.push_back(ReadPageExpr(r));
      return list;
    }
    case FieldKind::kProps:
      return ReadProps(r, code);
  }
  throw Error("unknown field kind");
}

namespace {

// Calls f(property code) for each bit a property table record sets, in code order.
template <typename F>
void ForEachProperty(const std::array<uint8_t, kPropertyRecordBytes>& record, F&& f) {
  for (size_t i = 0; i < record.size(); ++i)
    for (unsigned bits = record[i]; bits != 0; bits &= bits - 1) {
      // Example: record[1] = 0x05 gives properties 8 and 10, and bits &= bits - 1 clears the
      // lowest set bit on each pass. The 21 bytes hold 168 bits, so the top six are ignored.
      const int prop = static_cast<int>(i * 8) + std::countr_zero(bits);
      if (prop < kPropertyCount) f(prop);
    }
}

}  // namespace

std::shared_ptr<PropExprs> TPage::ReadProps(ByteReader& r, int code) const {
  const auto& record = props_.records[static_cast<size_t>(code)];
  size_t present = 0;
  // A first pass counts the set bits in order to reserve space. The second reads one expression
  // per bit, in code order, the same order WriteCommand writes them.
  ForEachProperty(record, [&](int) { ++present; });
  auto props = std::make_shared<PropExprs>();
  props->Reserve(present);
  ForEachProperty(record, [&](int prop) { props->Set(prop, ReadPageExpr(r)); });
  return props;
}

void TPage::WriteCommand(ByteWriter& w, const TCommand& c) const {
  w.U8(c.codeByte);
  w.I32(c.indent);
  w.U8(c.disabled);
  w.U8(c.runOn);
  w.I32(c.line);
  const auto& defs = c.Info().fields;
  for (size_t i = 0; i < defs.size(); ++i) {
    const FieldDef& f = defs[i];
    if (f.afterVersion >= 0 && version_ <= f.afterVersion) continue;
    const FieldValue& v = c.fields[i];
    switch (f.kind) {
      case FieldKind::kExpr: {
        const PageExpr& e = std::get<PageExpr>(v);
        // An empty expression is written as a zero count.
        if (e.Stored().empty())
          w.U32(0);
        else
          w.Raw(e.Stored());
        break;
      }
      case FieldKind::kString:
        w.LpString(std::get<std::string>(v));
        break;
      case FieldKind::kI32:
        w.I32(std::get<int32_t>(v));
        break;
      case FieldKind::kU8:
        w.U8(std::get<uint8_t>(v));
        break;
      case FieldKind::kBlob: {
        const Bytes& b = std::get<Bytes>(v);
        w.U32(static_cast<uint32_t>(b.size()));
        w.Raw(b);
        break;
      }
      case FieldKind::kExprList: {
        const auto& list = std::get<std::vector<PageExpr>>(v);
        w.U32(static_cast<uint32_t>(list.size()));
        for (const auto& e : list)
          e.Stored().empty() ? w.U32(0) : w.Raw(e.Stored());
        break;
      }
      case FieldKind::kProps: {
        const auto& props = std::get<std::shared_ptr<PropExprs>>(v);
        // Every property the table sets for this code gets a slot. A missing or empty expression
        // is written as a zero count, which keeps the record aligned with ReadProps.
        for (int p = 0; p < kPropertyCount; ++p) {
          if (!props_.Has(c.GetCode(), p)) continue;
          const PageExpr* e = props->Find(p);
          if (e && !e->Stored().empty())
            w.Raw(e->Stored());
          else
            w.U32(0);
        }
        break;
      }
    }
  }
}

Bytes TPage::Save() const {
  ByteWriter w;
  w.I32(version_);
  w.U8(returnType_);
  w.U32(static_cast<uint32_t>(stored_.size()));
  w.U32(storedSize_);
  for (const auto& rec : stored_) {
    // Each record is padded with zeros to storedSize_, or cut to it, so every record written has
    // the stated size.
    Bytes padded = rec;
    padded.resize(storedSize_, 0);
    w.Raw(padded);
  }
  w.U32(static_cast<uint32_t>(commands_.size()));
  for (const auto& c : commands_)
    WriteCommand(w, *c);
  // Bytes after the last command, kept by Load, go back unchanged.
  w.Raw(trailing_);
  return w.Take();
}

// Returns the index of the first matching command, or -1.
int TPage::FindLabel(std::string_view label) const {
  for (size_t i = 0; i < commands_.size(); ++i)
    if (commands_[i]->MatchesLabel(label)) return static_cast<int>(i);
  return -1;
}

// Matches by identity, not content, and returns -1 when c is not on this page.
int TPage::IndexOfCommand(const TCommand& c) const {
  for (size_t i = 0; i < commands_.size(); ++i)
    if (commands_[i].get() == &c) return static_cast<int>(i);
  return -1;
}

}  // namespace kova
