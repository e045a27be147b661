/*
 * Reads a save archive without running its title and renders what it holds as text or JSON: a slot
 * listing, a game entry's header and interpreter record, game or status tables, and the status
 * data. After its header, a game entry is read in a fixed order: scene, history, a read list in
 * versions up to 100, and the interpreter record. Then may come the waiting command's state,
 * followed by the game variables and the tables. SkipScene parses the scene with a throwaway scene
 * to learn where it ends, and FindGameTables searches positions for where the tables begin.
 * Readers are named file:entry, so each Error a parser throws says where it failed.
 */
#include "app/save_inspect.h"

#include "app/player_io.h"
#include "common/json.h"
#include "expr/tables.h"
#include "gfx/vell_collection.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "script/callman.h"
#include "script/save_file.h"
#include "text/font_pixels.h"
#include "text/history.h"
#include "text/text_controls.h"

namespace kova {

namespace fs = std::filesystem;

namespace {

// A JSON array of the strings, each converted from CP932 by JsonCp932; no strings give [].
std::string Strings(const TArrayString& a) {
  std::string out = "[";
  for (int i = 0; i < a.Count(); ++i)
    out += (i ? ", " : "") + JsonCp932(a.Get(i));
  return out + "]";
}

// One saved call frame as a JSON object; stateBytes is 0 and result is null when the frame holds
// none.
std::string FrameJson(const SavedFrame& f) {
  const TStack& s = f.frame;
  std::string out = "{\"page\": " + JsonCp932(s.pageName) + ", \"index\": " + std::to_string(s.index) +
                    ", \"entered\": " + (s.entered ? "true" : "false") +
                    ", \"runOn\": " + (s.runOn ? "true" : "false") +
                    ", \"resultVar\": " + JsonCp932(s.resultVar) + ", \"args\": " + Strings(s.args) +
                    ", \"sender\": " + JsonCp932(f.senderName) +
                    ", \"stateBytes\": " + std::to_string(s.state ? s.state->size() : 0) +
                    ", \"result\": ";
  out += s.result ? JsonCp932(s.result->AsStr()) : std::string("null");
  return out + "}";
}

// Reads the scene record as the player would, with every control type, no title files and
// glyphs of its own; only where the record ends matters here.
void SkipScene(ByteReader& r, int version) {
  // Width and height are peeked and the position restored, so ParseSave reads them again itself.
  // An impossible size fails here, before a scene of that size is built.
  const size_t at = r.Pos();
  const int32_t width = r.I32(), height = r.I32();
  r.Seek(at);
  if (width < 1 || height < 1 || width > 16384 || height > 16384)
    r.Fail("scene size " + std::to_string(width) + "x" + std::to_string(height));
  // Every scene and text control type is registered so any control in the record can be parsed.
  // The services, file source and glyphs are locals that outlive ParseSave, and setSelection does
  // nothing.
  ControlTypes types;
  RegisterSceneControls(types);
  RegisterTextControls(types);
  MemoryPictureSource files;
  TVellCollection pictures(&files);
  TFontPixelManager glyphs;
  SceneServices services;
  services.files = &files;
  services.pictures = &pictures;
  services.glyphs = &glyphs;
  services.setSelection = [](const std::string&, int32_t) {};
  TKovaBaseList scene(types, width, height);
  services.scene = &scene;
  scene.SetServices(&services);
  scene.ParseSave(r, version);
}

// A game entry of save.dat and the name its errors give.
struct GameEntry {
  Bytes data;
  std::string name;
};

// Throws when the file or the slot's entry is missing. The returned name, the file name and entry
// name joined by a colon, is what ByteReader errors quote.
GameEntry ReadGameEntry(const fs::path& file, int32_t slot) {
  if (!fs::is_regular_file(file)) throw Error("no such file: " + file.string());
  SaveArchive save(file);
  const std::string name = GameEntryName(slot);
  if (!save.Has(name)) throw Error("no game saved in slot " + std::to_string(slot));
  return {save.Read(name), file.filename().string() + ":" + name};
}

// Where the records of a game entry lie up to the interpreter's, which is read.
struct GameEntryFront {
  // Offsets within the entry's bytes; a record's length is the next offset minus its own.
  size_t sceneAt = 0, historyAt = 0, interpreterAt = 0;
  int historyEntries = 0;
  SavedInterpreter interpreter;
  // The state of the command the interpreter waits in follows its record.
  bool StateFollows() const { return interpreter.entered && !interpreter.pageName.empty(); }
};

// Expects r just past the game header and leaves it just past the interpreter record. The history
// is loaded only to count its entries, and the read list that versions up to 100 carry is read and
// dropped.
GameEntryFront ReadGameEntryFront(ByteReader& r, int version) {
  GameEntryFront f;
  f.sceneAt = r.Pos();
  SkipScene(r, version);
  f.historyAt = r.Pos();
  TKovaNewHistory history;
  history.LoadFromStream(r, version);
  f.historyEntries = history.HistoryCount();
  if (version <= 100) TKovaReadList().LoadFromStream(r, version);
  f.interpreterAt = r.Pos();
  f.interpreter = TCallMan::ReadRecord(r, version);
  return f;
}

// A command's saved state is a few names and numbers; the search for the records after it stops
// this far on.
constexpr size_t kMaxCommandStateBytes = 64u << 10;

// The game tables after the interpreter's record. The state of the command the game waits in
// lies between them, and only the title's page knows its length, so the block is taken at the
// first position from which the game variables and the tables read to the end of the entry.
TableGroup FindGameTables(ByteReader& r, int version, bool stateFollows) {
  const size_t from = r.Pos();
  // With no command state, only the current position is tried; otherwise every position up to 64
  // KiB on is tried, clamped to the entry's size.
  const size_t last = stateFollows ? std::min(r.Size(), from + kMaxCommandStateBytes) : from;
  std::optional<Error> first;
  // Each try seeks, loads the game variables, reads the tables and requires the entry to end
  // there, and the first position that passes is returned. For example, with a 10-byte state, from
  // + 10 is returned unless an earlier try passes.
  for (size_t at = from; at <= last; ++at) {
    try {
      r.Seek(at);
      TParamCollection vars;
      vars.LoadGameVars(r, version);
      TableGroup tables = TDBManager::ReadTables(r, false);
      if (!r.AtEnd()) r.Fail("bytes after the game tables");
      return tables;
    } catch (const Error& e) {
      // Only the first failure is kept, the one at the position right after the interpreter
      // record, and it is rethrown when no position passes.
      if (!first) first = e;
    }
  }
  throw *first;
}

// Texts of a listing on one line: backslashes, tabs, line breaks and other control bytes
// escaped; double-byte characters whole.
std::string ListingText(std::string_view s) {
  std::string out;
  // Stepping by CP932 character length copies a double-byte character whole, so a trail byte of
  // 0x5C is not taken for a backslash. Escaping runs on CP932 bytes, before the conversion to
  // UTF-8.
  for (size_t i = 0; i < s.size(); i += cp932::CharLen(s, i)) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (cp932::CharLen(s, i) == 2) {
      out.append(s.substr(i, 2));
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      out += "\\n";
      // This skips the CR; the loop step then passes the one-byte LF.
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return cp932::ToUtf8(out);
}

// Game tables start with the active table's name, and status tables do not. Each table lists its
// name, status flag, fields with type and size, and record count with current record. One
// tab-separated line follows per record, with missing values left empty, then a blank line.
std::string TablesText(const TableGroup& g) {
  std::string out;
  if (!g.status) out += "active\t" + ListingText(g.activeName) + "\n";
  for (const auto& t : g.tables) {
    out += "table\t" + ListingText(t->Name()) + "\nstatus\t" + (t->IsStatus() ? "1" : "0") + "\n";
    const TDBFieldList& fields = t->Fields();
    for (int f = 0; f < fields.Count(); ++f)
      out += "field\t" + ListingText(fields.Field(f).Name()) + "\t" +
             FieldTypeName(fields.Field(f).Type()) + "\t" + std::to_string(fields.Field(f).Size()) +
             "\n";
    out += "records\t" + std::to_string(t->RecordCount()) + "\tcurrent\t" +
           std::to_string(t->RecNo()) + "\n";
    for (int32_t r = 0; r < t->RecordCount(); ++r) {
      for (int f = 0; f < fields.Count(); ++f)
        out += (f ? "\t" : "") + ListingText(t->GetStr(r, f).value_or(""));
      out += "\n";
    }
    out += "\n";
  }
  return out;
}

// The status data: its version and every part.
struct StatusContents {
  int32_t version = 0;
  std::unique_ptr<TParamCollection> vars = std::make_unique<TParamCollection>();
  std::unique_ptr<TKovaReadList> marks = std::make_unique<TKovaReadList>();
  bool pictureConvert = false;
  TableGroup tables;  // status tables
};

// Parts are read in stored order: tag and version, status variables, read marks, and the picture
// state, which goes into a throwaway collection that keeps only its convert flag. Tables come
// last, for versions above 102; older data leaves an empty status group.
StatusContents ReadStatus(const fs::path& file) {
  if (!fs::is_regular_file(file)) throw Error("no such file: " + file.string());
  SaveArchive save(file);
  if (!save.Has(kStatusEntry)) throw Error("no status data in " + file.string());
  const Bytes data = save.Read(kStatusEntry);
  ByteReader r(data, file.filename().string() + ":" + std::string(kStatusEntry));
  StatusContents st;
  st.tables.status = true;
  st.version = ReadStatusTag(r);
  // Status data newer than kStatusVersion is refused before any part of it is read.
  if (st.version > kStatusVersion)
    throw Error("status data version " + std::to_string(st.version) + " is newer than " +
                std::to_string(kStatusVersion));
  st.vars->LoadStatusVars(r, st.version);
  st.marks->LoadFromStream(r, st.version);
  MemoryPictureSource files;
  TVellCollection pictures(&files);
  pictures.ReadState(r, st.version);
  st.pictureConvert = pictures.ConvertFlag();
  if (st.version > 102) st.tables = TDBManager::ReadTables(r, true);
  return st;
}

}  // namespace

// One tab-separated line per slot: number, version and caption in UTF-8.
std::string SaveListText(const fs::path& file) {
  if (!fs::is_regular_file(file)) throw Error("no such file: " + file.string());
  SaveArchive save(file);
  std::string out;
  for (const SlotCaption& s : save.Slots())
    out += std::to_string(s.slot) + "\t" + std::to_string(s.version) + "\t" +
           cp932::ToUtf8(s.caption) + "\n";
  return out;
}

// Header fields come first. An entry whose version lies outside the readable range is marked
// readable false, and its records are not parsed. Offsets are counted from the entry's start.
std::string GameSaveJson(const fs::path& file, int32_t slot) {
  const GameEntry e = ReadGameEntry(file, slot);
  ByteReader r(e.data, e.name);
  const SaveHeader h = ReadGameHeader(r);
  std::string out = "{\n  \"slot\": " + std::to_string(slot) +
                    ",\n  \"version\": " + std::to_string(h.version) +
                    ",\n  \"caption\": " + JsonCp932(h.caption) +
                    ",\n  \"resumePage\": " + JsonCp932(h.resumePage) +
                    ",\n  \"resumePosition\": " + std::to_string(h.resumePosition) +
                    ",\n  \"bytes\": " + std::to_string(e.data.size());
  if (h.version < kOldestGameSaveVersion || h.version > kGameSaveVersion)
    return out + ",\n  \"readable\": false\n}\n";
  const GameEntryFront f = ReadGameEntryFront(r, h.version);
  const SavedInterpreter& s = f.interpreter;
  out += ",\n  \"scene\": {\"offset\": " + std::to_string(f.sceneAt) +
         ", \"bytes\": " + std::to_string(f.historyAt - f.sceneAt) + "}";
  out += ",\n  \"history\": {\"offset\": " + std::to_string(f.historyAt) +
         ", \"bytes\": " + std::to_string(f.interpreterAt - f.historyAt) +
         ", \"entries\": " + std::to_string(f.historyEntries) + "}";
  out += ",\n  \"interpreter\": {\n    \"offset\": " + std::to_string(f.interpreterAt) +
         ",\n    \"page\": " + JsonCp932(s.pageName) + ",\n    \"index\": " + std::to_string(s.index) +
         ",\n    \"runOn\": " + (s.runOn ? "true" : "false") +
         ",\n    \"entered\": " + (s.entered ? "true" : "false") +
         ",\n    \"runState\": " + std::to_string(s.runState) +
         ",\n    \"sender\": " + JsonCp932(s.senderName) + ",\n    \"args\": " + Strings(s.args) +
         ",\n    \"levelCount\": " + std::to_string(s.levelCount) + ",\n    \"frames\": [";
  // Frames go one per line; an empty list prints [] with no break.
  for (size_t i = 0; i < s.frames.size(); ++i)
    out += std::string(i ? ",\n      " : "\n      ") + FrameJson(s.frames[i]);
  out += s.frames.empty() ? "]" : "\n    ]";
  // The entered command's state follows; only its page knows how long it is.
  out += ",\n    \"commandStateFollows\": " +
         std::string(f.StateFollows() ? "true" : "false") + "\n  }\n}\n";
  return out;
}

// No slot means the status tables. With a slot, the entry's front must parse up to the interpreter
// record. For versions up to 122 that is all that is checked before an empty listing is returned.
std::string SaveTablesText(const fs::path& file, std::optional<int32_t> slot) {
  if (!slot) return TablesText(ReadStatus(file).tables);
  const GameEntry e = ReadGameEntry(file, *slot);
  ByteReader r(e.data, e.name);
  const SaveHeader h = ReadGameHeader(r);
  if (h.version < kOldestGameSaveVersion || h.version > kGameSaveVersion)
    throw Error("game save version " + std::to_string(h.version) + " cannot be read");
  const GameEntryFront f = ReadGameEntryFront(r, h.version);
  // Saves of version 122 and below carry no tables.
  if (h.version <= 122) return {};
  return TablesText(FindGameTables(r, h.version, f.StateFollows()));
}

// The variables object is trimmed of its trailing newline and nests one level by putting two
// spaces after each newline. Read marks become page objects with [number, pageIndex] pairs, and
// the status tables are only counted.
std::string StatusJson(const fs::path& file) {
  const StatusContents st = ReadStatus(file);
  std::string varsJson = VariablesJson(*st.vars);
  while (!varsJson.empty() && varsJson.back() == '\n')
    varsJson.pop_back();
  std::string out = "{\n  \"version\": " + std::to_string(st.version) + ",\n  \"variables\": ";
  // Indent the object one level.
  for (const char c : varsJson) {
    out += c;
    if (c == '\n') out += "  ";
  }
  out += ",\n  \"readMarks\": [";
  for (int i = 0; i < st.marks->Count(); ++i) {
    const TKovaRead& item = st.marks->At(i);
    out += std::string(i ? ",\n    " : "\n    ") + "{\"page\": " + JsonCp932(item.Name()) +
           ", \"marks\": [";
    for (size_t k = 0; k < item.marks.size(); ++k)
      out += std::string(k ? ", " : "") + "[" + std::to_string(item.marks[k].number) + ", " +
             std::to_string(item.marks[k].pageIndex) + "]";
    out += "]}";
  }
  out += st.marks->Count() ? "\n  ]" : "]";
  out += ",\n  \"pictureConvert\": " + std::string(st.pictureConvert ? "true" : "false");
  out += ",\n  \"statusTables\": " + std::to_string(st.tables.tables.size()) + "\n}\n";
  return out;
}

}  // namespace kova
