#include "app/save_inspect.h"

#include "app/player_io.h"
#include "common/json.h"
#include "expr/table_block.h"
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

std::string Strings(const TArrayString& a) {
  std::string out = "[";
  for (int i = 0; i < a.Count(); ++i)
    out += (i ? ", " : "") + JsonCp932(a.Get(i));
  return out + "]";
}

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
  const size_t at = r.Pos();
  const int32_t width = r.I32(), height = r.I32();
  r.Seek(at);
  if (width < 1 || height < 1 || width > 16384 || height > 16384)
    r.Fail("scene size " + std::to_string(width) + "x" + std::to_string(height));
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

}  // namespace

std::string SaveListText(const fs::path& file) {
  if (!fs::is_regular_file(file)) throw Error("no such file: " + file.string());
  SaveArchive save(file);
  std::string out;
  for (const SlotCaption& s : save.Slots())
    out += std::to_string(s.slot) + "\t" + std::to_string(s.version) + "\t" +
           cp932::ToUtf8(s.caption) + "\n";
  return out;
}

std::string GameSaveJson(const fs::path& file, int32_t slot) {
  if (!fs::is_regular_file(file)) throw Error("no such file: " + file.string());
  SaveArchive save(file);
  const std::string name = GameEntryName(slot);
  if (!save.Has(name)) throw Error("no game saved in slot " + std::to_string(slot));
  const Bytes entry = save.Read(name);
  ByteReader r(entry, file.filename().string() + ":" + name);
  const SaveHeader h = ReadGameHeader(r);
  std::string out = "{\n  \"slot\": " + std::to_string(slot) +
                    ",\n  \"version\": " + std::to_string(h.version) +
                    ",\n  \"caption\": " + JsonCp932(h.caption) +
                    ",\n  \"resumePage\": " + JsonCp932(h.resumePage) +
                    ",\n  \"resumePosition\": " + std::to_string(h.resumePosition) +
                    ",\n  \"bytes\": " + std::to_string(entry.size());
  if (h.version < kOldestGameSaveVersion || h.version > kGameSaveVersion)
    return out + ",\n  \"readable\": false\n}\n";
  const size_t sceneAt = r.Pos();
  SkipScene(r, h.version);
  const size_t historyAt = r.Pos();
  TKovaNewHistory history;
  history.LoadFromStream(r, h.version);
  if (h.version <= 100) TKovaReadList().LoadFromStream(r, h.version);
  const size_t interpreterAt = r.Pos();
  const SavedInterpreter s = TCallMan::ReadRecord(r, h.version);
  out += ",\n  \"scene\": {\"offset\": " + std::to_string(sceneAt) +
         ", \"bytes\": " + std::to_string(historyAt - sceneAt) + "}";
  out += ",\n  \"history\": {\"offset\": " + std::to_string(historyAt) +
         ", \"bytes\": " + std::to_string(interpreterAt - historyAt) +
         ", \"entries\": " + std::to_string(history.HistoryCount()) + "}";
  out += ",\n  \"interpreter\": {\n    \"offset\": " + std::to_string(interpreterAt) +
         ",\n    \"page\": " + JsonCp932(s.pageName) + ",\n    \"index\": " + std::to_string(s.index) +
         ",\n    \"runOn\": " + (s.runOn ? "true" : "false") +
         ",\n    \"entered\": " + (s.entered ? "true" : "false") +
         ",\n    \"runState\": " + std::to_string(s.runState) +
         ",\n    \"sender\": " + JsonCp932(s.senderName) + ",\n    \"args\": " + Strings(s.args) +
         ",\n    \"levelCount\": " + std::to_string(s.levelCount) + ",\n    \"frames\": [";
  for (size_t i = 0; i < s.frames.size(); ++i)
    out += std::string(i ? ",\n      " : "\n      ") + FrameJson(s.frames[i]);
  out += s.frames.empty() ? "]" : "\n    ]";
  // The entered command's state follows; only its page knows how long it is.
  out += ",\n    \"commandStateFollows\": " +
         std::string(s.entered && !s.pageName.empty() ? "true" : "false") + "\n  }\n}\n";
  return out;
}

std::string StatusJson(const fs::path& file) {
  if (!fs::is_regular_file(file)) throw Error("no such file: " + file.string());
  SaveArchive save(file);
  if (!save.Has(kStatusEntry)) throw Error("no status data in " + file.string());
  const Bytes data = save.Read(kStatusEntry);
  ByteReader r(data, file.filename().string() + ":" + std::string(kStatusEntry));
  const int32_t version = ReadStatusTag(r);
  if (version > kStatusVersion)
    throw Error("status data version " + std::to_string(version) + " is newer than " +
                std::to_string(kStatusVersion));
  TParamCollection vars;
  vars.LoadStatusVars(r, version);
  TKovaReadList marks;
  marks.LoadFromStream(r, version);
  MemoryPictureSource files;
  TVellCollection pictures(&files);
  pictures.ReadState(r, version);
  KeptTableBlock tables(true);
  if (version > 102) tables.Read(r);

  std::string varsJson = VariablesJson(vars);
  while (!varsJson.empty() && varsJson.back() == '\n')
    varsJson.pop_back();
  std::string out = "{\n  \"version\": " + std::to_string(version) + ",\n  \"variables\": ";
  // Indent the object one level.
  for (const char c : varsJson) {
    out += c;
    if (c == '\n') out += "  ";
  }
  out += ",\n  \"readMarks\": [";
  for (int i = 0; i < marks.Count(); ++i) {
    const TKovaRead& item = marks.At(i);
    out += std::string(i ? ",\n    " : "\n    ") + "{\"page\": " + JsonCp932(item.Name()) +
           ", \"marks\": [";
    for (size_t k = 0; k < item.marks.size(); ++k)
      out += std::string(k ? ", " : "") + "[" + std::to_string(item.marks[k].number) + ", " +
             std::to_string(item.marks[k].pageIndex) + "]";
    out += "]}";
  }
  out += marks.Count() ? "\n  ]" : "]";
  out += ",\n  \"pictureConvert\": " + std::string(pictures.ConvertFlag() ? "true" : "false");
  out += ",\n  \"statusTables\": " + std::to_string(tables.TableCount()) + "\n}\n";
  return out;
}

}  // namespace kova
