/*
 * Builds the fixed table of script commands and answers lookups into it by code or by
 * case-insensitive name. Each row gives a command's code, its name, a second Japanese name, its
 * field layout and a flag. The table is made and checked once, on first use through Table();
 * CommandByCode and CommandByName only read it. The check compares the table against kPositions,
 * the field indexes the engine reads by, so a row whose order or keys drift from those constants
 * stops the process instead of reading one field as another. Rows must stay in code order, because
 * lookup by code indexes the vector directly.
 */
#include "script/command_schema.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kova {

namespace {

using K = FieldKind;
constexpr int32_t kAlways = -1;

// Shorthand builders keep most rows to one line: E, S, I, B, L and P make an expression, string,
// 32-bit integer, byte, expression list and property block field, the last always keyed "props".
FieldDef E(const char* key, int32_t after = kAlways) {
  return {key, K::kExpr, after};
}
FieldDef S(const char* key, int32_t after = kAlways) {
  return {key, K::kString, after};
}
FieldDef I(const char* key, int32_t after = kAlways) {
  return {key, K::kI32, after};
}
FieldDef B(const char* key) {
  return {key, K::kU8, kAlways};
}
FieldDef L(const char* key) {
  return {key, K::kExprList, kAlways};
}
FieldDef P() {
  return {"props", K::kProps, kAlways};
}

// Each row's position must equal its code, or CheckTable aborts, so a new command goes in at the
// index of its code and the row count must stay equal to kCommandCodes. The final flag is true in
// exactly the rows whose fields begin with the props block, and false in all others.
std::vector<CommandInfo> MakeTable() {
  std::vector<CommandInfo> t = {
      {kCmdIf, "If", "IF", {E("cond")}, false},
      {kCmdElseif, "Elseif", "ELSE IF", {E("cond")}, false},
      {kCmdElse, "Else", "ELSE", {}, false},
      {kCmdLabel, "Label", "ラベル", {S("name")}, false},
      {kCmdJump, "Jump", "ジャンプ", {S("page"), I("index"), E("cond")}, false},
      {kCmdCall, "Call", "コール", {S("page"), I("index"), S("result"), E("cond"), L("args")}, false},
      {kCmdExit, "Exit", "リターン", {E("cond")}, false},
      {kCmdWait, "Wait", "ウエイト", {E("cond"), E("time"), E("block", 106)}, false},
      {kCmdBoxNew, "BoxNew", "矩形サーフェス作成", {P()}, true},
      {kCmdImgNew, "ImgNew", "画像サーフェス作成", {P()}, true},
      {kCmdMesNew, "MesNew", "メッセージボックス作成", {P()}, true},
      {kCmdTimer, "Timer", "タイマー", {P()}, true},
      {kCmdMovie, "Movie", "ムービー再生", {P()}, true},
      {kCmdFlip,
       "Flip",
       "フリップ",
       {E("type"), E("time"), E("reverse"), E("mode"), L("objs"), E("clear"), E("param1"),
        E("param2"), E("wipe", 100), E("block", 106)},
       false},
      {kCmdCalc, "Calc", "計算", {E("expr")}, false},
      {kCmdVarNew, "VarNew", "変数作成", {S("name"), B("type"), E("init"), B("scope")}, false},
      {kCmdVarDel, "VarDel", "変数削除", {S("name")}, false},
      {kCmdGetProp, "GetProp", "プロパティ取得", {E("obj"), E("prop"), S("var")}, false},
      {kCmdSetProp, "SetProp", "プロパティ設定", {E("obj"), E("prop"), E("value")}, false},
      {kCmdObjDel, "ObjDel", "コンポーネント削除", {E("obj")}, false},
      {kCmdTextIns,
       "TextIns",
       "テキスト挿入",
       {{"text", K::kBlob, kAlways}, E("box"), E("record"), E("wait"), E("block", 106)},
       false},
      {kCmdMovieStop, "MovieStop", "メディア停止", {E("obj"), E("fade"), E("wait"), E("block", 106)}, false},
      {kCmdClrHist, "ClrHist", "履歴クリア", {}, false},
      {kCmdCinema, "Cinema", "シネマサーフェス作成", {P()}, true},
      {kCmdCaption, "Caption", "キャプション作成", {P()}, true},
      {kCmdMenu, "Menu", "メニュー作成", {P()}, true},
      {kCmdMenuClose, "MenuClose", "メニュークローズ", {E("obj")}, false},
      {kCmdComment, "Comment", "コメント", {S("text")}, false},
      {kCmdTextClr, "TextClr", "テキストクリア", {E("box")}, false},
      {kCmdCallHist, "CallHist", "履歴呼出", {E("box"), E("first"), E("count"), E("flag")}, false},
      {kCmdButton, "Button", "ボタン作成", {P()}, true},
      {kCmdWhile, "While", "ループ", {E("cond"), I("exit")}, false},
      {kCmdWhileInit, "WhileInit", "ループ初期化", {E("init")}, false},
      {kCmdWhileLoop, "WhileLoop", "ループ再初期化", {E("step"), I("head")}, false},
      {kCmdBreak, "Break", "ループ脱出", {E("cond"), I("target")}, false},
      {kCmdContinue, "Continue", "ループ先頭へ", {E("cond"), I("target")}, false},
      {kCmdParticleNew, "ParticleNew", "パーティクルサーフェス作成", {P()}, true},
      {kCmdFireNew, "FireNew", "炎サーフェス作成", {P()}, true},
      {kCmdGameSave,
       "GameSave",
       "ゲームセーブ",
       {E("slot"), S("page"), I("position", 104), E("caption")},
       false},
      {kCmdGameLoad, "GameLoad", "ゲームロード", {E("slot")}, false},
      {kCmdPCReset, "PCReset", "PCリセット", {S("page"), I("index"), B("all")}, false},
      {kCmdReset, "Reset", "リセット", {S("page"), I("index"), B("all")}, false},
      {kCmdSound, "Sound", "サウンド再生", {P()}, true},
      {kCmdEditNew, "EditNew", "エディット作成", {P()}, true},
      {kCmdMemoNew, "MemoNew", "メモ作成", {P()}, true},
      {kCmdTerminate, "Terminate", "終了", {}, false},
      {kCmdDoEvent, "DoEvent", "DoEvent", {}, false},
      {kCmdClrRead, "ClrRead", "既読クリア", {}, false},
      {kCmdMapImgNew, "MapImgNew", "選択画像作成", {P()}, true},
      {kCmdWaveNew, "WaveNew", "ウエーブサーフェス作成", {P()}, true},
      {kCmdTileNew, "TileNew", "タイルサーフェス作成", {P()}, true},
      {kCmdSliderNew, "SliderNew", "スライダー作成", {P()}, true},
      {kCmdScrollbarNew, "ScrollbarNew", "スクロールバー作成", {P()}, true},
      {kCmdGaugeNew, "GaugeNew", "ゲージ作成", {P()}, true},
      {kCmdCGCaption, "CGCaption", "画像キャプション作成", {P()}, true},
      {kCmdMediaPlay, "MediaPlay", "メディア再生", {E("obj")}, false},
      {kCmdPrevMenuNew, "PrevMenuNew", "プレビューメニュー作成", {P()}, true},
      {kCmdPropMotion,
       "PropMotion",
       "プロパティモーション",
       {E("name"), E("target"), E("prop"), E("value"), E("duration"), E("kind"), E("paused", 107)},
       false},
      {kCmdFormatHist, "FormatHist", "履歴書式登録", {E("obj")}, false},
      {kCmdSaveCabinet, "SaveCabinet", "キャビネット保存", {P(), E("invert"), L("objs")}, true},
      {kCmdLoadCabinet, "LoadCabinet", "キャビネット復帰", {P(), E("invert"), L("objs")}, true},
  };
  return t;
}

// One claim for CheckTable to verify: field `index` of command `code` must carry `key`, where
// `index` is the named constant the reading code uses.
struct FieldPosition {
  CommandCode code;
  size_t index;
  const char* key;
};

// Every named position the engine reads by, against the key the table gives that field.
constexpr FieldPosition kPositions[] = {
    {kCmdIf, CondFields::kCond, "cond"},
    {kCmdElseif, CondFields::kCond, "cond"},
    {kCmdExit, CondFields::kCond, "cond"},
    {kCmdLabel, LabelFields::kName, "name"},
    {kCmdJump, JumpFields::kPage, "page"},
    {kCmdJump, JumpFields::kIndex, "index"},
    {kCmdJump, JumpFields::kCond, "cond"},
    {kCmdCall, CallFields::kPage, "page"},
    {kCmdCall, CallFields::kIndex, "index"},
    {kCmdCall, CallFields::kResult, "result"},
    {kCmdCall, CallFields::kCond, "cond"},
    {kCmdCall, CallFields::kArgs, "args"},
    {kCmdWait, WaitFields::kCond, "cond"},
    {kCmdWait, WaitFields::kTime, "time"},
    {kCmdWait, WaitFields::kBlock, "block"},
    {kCmdCalc, CalcFields::kExpr, "expr"},
    {kCmdWhileInit, CalcFields::kExpr, "init"},
    {kCmdVarNew, VarNewFields::kName, "name"},
    {kCmdVarNew, VarNewFields::kType, "type"},
    {kCmdVarNew, VarNewFields::kInit, "init"},
    {kCmdVarNew, VarNewFields::kScope, "scope"},
    {kCmdVarDel, VarDelFields::kName, "name"},
    {kCmdWhile, WhileFields::kCond, "cond"},
    {kCmdWhile, WhileFields::kExit, "exit"},
    {kCmdWhileLoop, WhileLoopFields::kStep, "step"},
    {kCmdWhileLoop, WhileLoopFields::kHead, "head"},
    {kCmdBreak, BreakFields::kCond, "cond"},
    {kCmdBreak, BreakFields::kTarget, "target"},
    {kCmdContinue, BreakFields::kCond, "cond"},
    {kCmdContinue, BreakFields::kTarget, "target"},
    {kCmdGameSave, GameSaveFields::kSlot, "slot"},
    {kCmdGameSave, GameSaveFields::kPage, "page"},
    {kCmdGameSave, GameSaveFields::kPosition, "position"},
    {kCmdGameSave, GameSaveFields::kCaption, "caption"},
    {kCmdGameLoad, GameLoadFields::kSlot, "slot"},
    {kCmdPCReset, ResetFields::kPage, "page"},
    {kCmdPCReset, ResetFields::kIndex, "index"},
    {kCmdPCReset, ResetFields::kAll, "all"},
    {kCmdReset, ResetFields::kPage, "page"},
    {kCmdReset, ResetFields::kIndex, "index"},
    {kCmdReset, ResetFields::kAll, "all"},
    {kCmdGetProp, GetPropFields::kObject, "obj"},
    {kCmdGetProp, GetPropFields::kProp, "prop"},
    {kCmdGetProp, GetPropFields::kVar, "var"},
    {kCmdSetProp, SetPropFields::kObject, "obj"},
    {kCmdSetProp, SetPropFields::kProp, "prop"},
    {kCmdSetProp, SetPropFields::kValue, "value"},
    {kCmdObjDel, ObjDelFields::kObject, "obj"},
    {kCmdSaveCabinet, CabinetFields::kInvert, "invert"},
    {kCmdSaveCabinet, CabinetFields::kObjects, "objs"},
    {kCmdLoadCabinet, CabinetFields::kInvert, "invert"},
    {kCmdLoadCabinet, CabinetFields::kObjects, "objs"},
    {kCmdFlip, FlipFields::kType, "type"},
    {kCmdFlip, FlipFields::kTime, "time"},
    {kCmdFlip, FlipFields::kReverse, "reverse"},
    {kCmdFlip, FlipFields::kMode, "mode"},
    {kCmdFlip, FlipFields::kObjects, "objs"},
    {kCmdFlip, FlipFields::kClear, "clear"},
    {kCmdFlip, FlipFields::kParam1, "param1"},
    {kCmdFlip, FlipFields::kParam2, "param2"},
    {kCmdFlip, FlipFields::kWipe, "wipe"},
    {kCmdFlip, FlipFields::kBlock, "block"},
    {kCmdMovieStop, MovieStopFields::kObject, "obj"},
    {kCmdMovieStop, MovieStopFields::kFade, "fade"},
    {kCmdMovieStop, MovieStopFields::kWait, "wait"},
    {kCmdMovieStop, MovieStopFields::kBlock, "block"},
    {kCmdMediaPlay, MediaPlayFields::kObject, "obj"},
    {kCmdTextIns, TextInsFields::kText, "text"},
    {kCmdTextIns, TextInsFields::kBox, "box"},
    {kCmdTextIns, TextInsFields::kRecord, "record"},
    {kCmdTextIns, TextInsFields::kWait, "wait"},
    {kCmdTextIns, TextInsFields::kBlock, "block"},
    {kCmdTextClr, TextClrFields::kBox, "box"},
    {kCmdCallHist, CallHistFields::kBox, "box"},
    {kCmdCallHist, CallHistFields::kFirst, "first"},
    {kCmdCallHist, CallHistFields::kCount, "count"},
    {kCmdCallHist, CallHistFields::kFlag, "flag"},
    {kCmdFormatHist, FormatHistFields::kObject, "obj"},
    {kCmdPropMotion, PropMotionFields::kName, "name"},
    {kCmdPropMotion, PropMotionFields::kTarget, "target"},
    {kCmdPropMotion, PropMotionFields::kProp, "prop"},
    {kCmdPropMotion, PropMotionFields::kValue, "value"},
    {kCmdPropMotion, PropMotionFields::kDuration, "duration"},
    {kCmdPropMotion, PropMotionFields::kKind, "kind"},
    {kCmdPropMotion, PropMotionFields::kPaused, "paused"},
};

// A table whose codes or field positions disagree with the names above is a build mistake:
// stop at once rather than read one field as another.
void CheckTable(const std::vector<CommandInfo>& t) {
  // ok starts from the size test, so a table with too few or too many rows never has its codes
  // compared or indexed by code below.
  bool ok = t.size() == static_cast<size_t>(kCommandCodes);
  // The loop stops at the first row whose code differs from its position; for example, a row for
  // code 5 placed at index 4 leaves ok false.
  for (size_t i = 0; ok && i < t.size(); ++i)
    ok = t[i].code == i;
  // Once ok is false the position checks are skipped, which keeps t[p.code] from being read in a
  // table whose size or order failed. Such a failure aborts with no message, since only a field
  // mismatch prints one.
  for (const FieldPosition& p : kPositions) {
    if (!ok) break;
    // Shared index constants are checked per command: WhileInit reuses CalcFields::kExpr with key
    // "init", Continue reuses BreakFields, and PCReset and Reset share ResetFields. Those rows
    // must keep the field at the same index.
    const auto& fields = t[p.code].fields;
    // The index test comes first, so a short field list is never read past its end. For example,
    // Wait's fields are cond, time, block, so WaitFields::kBlock must be 2 for this to hold.
    ok = p.index < fields.size() && std::string_view(fields[p.index].key) == p.key;
    if (!ok)
      std::fprintf(stderr, "kova: command %s has no field '%s' at %zu\n", t[p.code].name, p.key,
                   p.index);
  }
  // Any failure ends the process on the first lookup, before a caller receives a row.
  if (!ok) std::abort();
}

// The local static is built on the first call, and C++ runs that initialization once even when
// several threads call at the same time. The checked vector then lives to program end, so the
// pointers CommandByCode and CommandByName return stay valid.
const std::vector<CommandInfo>& Table() {
  static const std::vector<CommandInfo> t = [] {
    std::vector<CommandInfo> made = MakeTable();
    CheckTable(made);
    return made;
  }();
  return t;
}

}  // namespace

// Codes outside 0 to kCommandCodes-1 give nullptr. Inside that range the row at the index is the
// row of that code, because CheckTable proved that position equals code.
const CommandInfo* CommandByCode(int code) {
  if (code < 0 || code >= kCommandCodes) return nullptr;
  return &Table()[static_cast<size_t>(code)];
}

// A linear search over the English names, not the Japanese ones, returning the first match or
// nullptr when none matches.
const CommandInfo* CommandByName(std::string_view name) {
  for (const auto& c : Table()) {
    std::string_view n = c.name;
    // Sizes are compared first, so std::equal with three iterators never reads past `name`. OR-ing
    // with 0x20 folds ASCII capitals to lower case: 'J' (0x4A) becomes 0x6A, 'j', so "jump" finds
    // Jump. It also treats as equal any two bytes that differ only in that bit, such as '@' and
    // '`', which the letter-only names here do not contain.
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return (a | 0x20) == (b | 0x20);
        }))
      return &c;
  }
  return nullptr;
}

}  // namespace kova
