// Compiled script pages (.ksb): a flat list of commands whose block structure is given by
// indents and by command indices the compiler resolved.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "expr/parser.h"
#include "script/command_schema.h"

namespace kova {

class TCallMan;
class TPage;

// A compiled expression as the page holds it: the stored bytes (written back unchanged) and the
// evaluator built from them the first time it is asked for. Pages hold thousands of expressions
// and most never run, so loading only checks the bytes. Copies share the bytes and the evaluator.
// An empty expression has no operations and gives no value; a default one has not even bytes.
class PageExpr {
 public:
  PageExpr() = default;
  PageExpr(const PageExpr& other) noexcept;
  PageExpr(PageExpr&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  PageExpr& operator=(PageExpr other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~PageExpr();

  // The whole block (u32 count + operation records); empty for a default expression.
  std::span<const uint8_t> Stored() const;
  // The evaluator; null for a default expression.
  TKovaParser* Parser() const;
  bool Empty() const {
    const auto stored = Stored();
    return stored.size() <= 4 && (stored.empty() || stored[0] == 0);
  }

 private:
  // The count of copies, the evaluator once built and the bytes, in one allocation: a page
  // makes thousands of these.
  struct Block;
  friend PageExpr ReadPageExpr(ByteReader& r);
  friend PageExpr CompilePageExpr(const std::string& text);
  // `stored` must be a block the loader accepts.
  explicit PageExpr(std::span<const uint8_t> stored);

  Block* block_ = nullptr;
};

// The property expressions of a component command, in property order: one for each property
// the page's table gives the command's code (an empty one included), and room for no others.
class PropExprs {
 public:
  struct Entry {
    uint8_t prop;
    PageExpr expr;
  };
  static_assert(kPropertyCount <= 256, "property codes fit in a byte");

  // The expression of a property, or null when the command has none.
  const PageExpr* Find(int prop) const;
  // Gives a property its expression, replacing the one it had.
  void Set(int prop, PageExpr e);
  void Erase(int prop);
  void Reserve(size_t n) { entries_.reserve(n); }
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;  // by property code, each code once
};

using FieldValue = std::variant<PageExpr, std::string, int32_t, uint8_t, Bytes,
                                std::vector<PageExpr>, std::shared_ptr<PropExprs>>;

// The bit set of property expressions that component commands of each code carry.
struct PropertyTable {
  std::array<std::array<uint8_t, kPropertyRecordBytes>, kCommandCodes> records{};
  bool Has(int code, int prop) const {
    return code >= 0 && code < kCommandCodes && prop >= 0 && prop < kPropertyCount &&
           (records[code][prop / 8] >> (prop % 8) & 1);
  }
  void Set(int code, int prop) { records[code][prop / 8] |= static_cast<uint8_t>(1 << (prop % 8)); }
};

class TCommand {
 public:
  explicit TCommand(TPage& page, const CommandInfo& info) : page_(&page), info_(&info) {}
  virtual ~TCommand() = default;

  uint8_t GetCode() const { return info_->code; }
  const CommandInfo& Info() const { return *info_; }
  TPage& Page() const { return *page_; }

  virtual bool GetRunOn() const { return runOn; }
  virtual bool IsDisabled() const { return disabled; }
  void SetDisabled(bool d) { disabled = d; }
  virtual bool BlocksEvents() const { return false; }
  virtual bool MatchesLabel(std::string_view) const { return false; }
  virtual void Begin(TCallMan&) {}
  // Performs the command; advances `index` (by default +1), may replace `page` (none leaves the
  // page) or leave both unchanged to stay on this command.
  virtual void Execute(TCallMan& cm, TPage*& page, int32_t& index) { ++index; }
  virtual void SaveState(ByteWriter&) const {}
  virtual void LoadState(ByteReader&) {}
  virtual void Abort(TCallMan&) {}
  virtual bool EndsTurn() const { return false; }

  // Field access by position in the command's schema.
  const FieldValue& Field(size_t i) const { return fields[i]; }
  const PageExpr& ExprField(size_t i) const { return std::get<PageExpr>(fields[i]); }
  const std::string& StrField(size_t i) const { return std::get<std::string>(fields[i]); }
  int32_t IntField(size_t i) const { return std::get<int32_t>(fields[i]); }
  uint8_t ByteField(size_t i) const { return std::get<uint8_t>(fields[i]); }

  uint8_t codeByte = 0;  // as stored: bit 7 is ignored but kept
  int32_t indent = 0;
  uint8_t disabled = 0;
  uint8_t runOn = 1;
  int32_t line = 0;
  std::vector<FieldValue> fields;

 private:
  TPage* page_;
  const CommandInfo* info_;
};

// Makes the command object of a code. Each run fills its own factory: the script layer's
// commands (`RegisterScriptCommands`) and those of later subsystems (component, text and menu
// commands). A code without a maker gets a command that only advances and says it is not
// available yet, so a default-constructed factory suits tools that only read and write pages.
class CommandFactory {
 public:
  using Maker = std::function<std::unique_ptr<TCommand>(TPage&, const CommandInfo&)>;
  void Register(int code, Maker maker);
  bool Has(int code) const;
  std::unique_ptr<TCommand> Make(int code, TPage& page) const;

 private:
  std::array<Maker, kCommandCodes> makers_{};
};

// The maker of a command class that takes (page, info).
template <typename T>
CommandFactory::Maker MakerOf() {
  return [](TPage& p, const CommandInfo& i) { return std::make_unique<T>(p, i); };
}

// Reads the "kova100" tag that starts a command's saved state; version 0 (and nothing read) when
// the state has none.
int ReadStateVersion(ByteReader& r);

// Fills a factory with the control-flow and variable commands.
void RegisterScriptCommands(CommandFactory& f);

// A page whose format is older than the player reads: the title must be rebuilt. Its message is
// the page name, a line break and "リビルドしてください".
class PageTooOldError : public Error {
 public:
  using Error::Error;
};

class TPage {
 public:
  static constexpr int32_t kMinVersion = 103;
  static constexpr int32_t kMaxVersion = 110;

  TPage() = default;
  explicit TPage(std::string name) : name_(std::move(name)) {}

  // Reads a page file, making its commands with `commands`. A version above 110 leaves the page
  // empty; below 103 is a PageTooOldError; anything damaged is a FormatError. Bytes after the
  // last command are kept as they are (see TrailingBytes).
  void Load(std::span<const uint8_t> data, const CommandFactory& commands);
  // The page file, byte for byte as it was read (or as built by the compiler), trailing bytes
  // included.
  Bytes Save() const;
  // What followed the last command in the file; the player ignores it.
  const Bytes& TrailingBytes() const { return trailing_; }

  const std::string& Name() const { return name_; }
  int32_t Version() const { return version_; }
  void SetVersion(int32_t v) { version_ = v; }
  uint8_t ReturnType() const { return returnType_; }
  void SetReturnType(uint8_t t) { returnType_ = t; }
  PropertyTable& Properties() { return props_; }
  const PropertyTable& Properties() const { return props_; }
  // The property table as stored: N records of one size. Records of codes 0..60 fill the table
  // (a shorter record leaves the rest 0, a longer one is cut); the rest are kept only so the
  // page writes back unchanged.
  const std::vector<Bytes>& StoredRecords() const { return stored_; }
  uint32_t StoredRecordSize() const { return storedSize_; }
  void SetStoredRecords(std::vector<Bytes> records, uint32_t size);
  // Stores the table in the usual shape: 61 records of 21 bytes.
  void StoreTable();

  int Count() const { return static_cast<int>(commands_.size()); }
  TCommand& At(int i) const { return *commands_[static_cast<size_t>(i)]; }
  void Add(std::unique_ptr<TCommand> c) { commands_.push_back(std::move(c)); }
  int FindLabel(std::string_view label) const;
  int IndexOfCommand(const TCommand& c) const;

  // Reads and writes one command record (code byte included) against this page's version and
  // property table.
  std::unique_ptr<TCommand> ReadCommand(ByteReader& r, const CommandFactory& commands);
  void WriteCommand(ByteWriter& w, const TCommand& c) const;

 private:
  FieldValue ReadField(ByteReader& r, const FieldDef& f, int code) const;
  std::shared_ptr<PropExprs> ReadProps(ByteReader& r, int code) const;

  std::string name_;
  int32_t version_ = kMaxVersion;
  uint8_t returnType_ = 1;
  PropertyTable props_;
  std::vector<Bytes> stored_;
  uint32_t storedSize_ = kPropertyRecordBytes;
  std::vector<std::unique_ptr<TCommand>> commands_;
  Bytes trailing_;
};

// Reads one expression block, validating it; used for every expression of pages and saves.
PageExpr ReadPageExpr(ByteReader& r);
// An expression compiled from source text, with its stored form, as a loaded page would hold it.
// Throws the compiler's error for text that does not compile.
PageExpr CompilePageExpr(const std::string& text);

// "file.ext:label" -> page "file.ksb" and label. The split is at the last ':' after the last
// '.' and '\'; a file part without an extension gets ".ksb".
struct HandlerName {
  std::string page, label;
};
HandlerName SplitHandlerName(std::string_view handler);

}  // namespace kova
