// The record layout of every command of a page, as one table. The page loader, the page
// writer, the source compiler and decompiler and the JSON dump all walk the same table, so a
// field cannot be read one way and written another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kova {

enum class FieldKind : uint8_t {
  kExpr,      // u32 count + operation records
  kString,    // length-prefixed string
  kI32,       // signed 32-bit
  kU8,        // one byte
  kBlob,      // u32 length + bytes (a message text's document stream)
  kExprList,  // u32 n + n expressions
  kProps,     // one expression per property whose bit is set in the page's property table
};

struct FieldDef {
  const char* key;  // the name used in page source
  FieldKind kind;
  int32_t afterVersion;  // present only when the page version exceeds this (-1: always)
};

struct CommandInfo {
  uint8_t code;
  const char* name;      // the mnemonic of page source
  const char* japanese;  // the command's name in the authoring tool (UTF-8)
  std::vector<FieldDef> fields;
  bool creates;  // a component command: its first field is the property list
};

// The command codes (the low seven bits of a command's code byte).
enum CommandCode : uint8_t {
  kCmdIf = 0,
  kCmdElseif = 1,
  kCmdElse = 2,
  kCmdLabel = 3,
  kCmdJump = 4,
  kCmdCall = 5,
  kCmdExit = 6,
  kCmdWait = 7,
  kCmdBoxNew = 8,
  kCmdImgNew = 9,
  kCmdMesNew = 10,
  kCmdTimer = 11,
  kCmdMovie = 12,
  kCmdFlip = 13,
  kCmdCalc = 14,
  kCmdVarNew = 15,
  kCmdVarDel = 16,
  kCmdGetProp = 17,
  kCmdSetProp = 18,
  kCmdObjDel = 19,
  kCmdTextIns = 20,
  kCmdMovieStop = 21,
  kCmdClrHist = 22,
  kCmdCinema = 23,
  kCmdCaption = 24,
  kCmdMenu = 25,
  kCmdMenuClose = 26,
  kCmdComment = 27,
  kCmdTextClr = 28,
  kCmdCallHist = 29,
  kCmdButton = 30,
  kCmdWhile = 31,
  kCmdWhileInit = 32,
  kCmdWhileLoop = 33,
  kCmdBreak = 34,
  kCmdContinue = 35,
  kCmdParticleNew = 36,
  kCmdFireNew = 37,
  kCmdGameSave = 38,
  kCmdGameLoad = 39,
  kCmdPCReset = 40,
  kCmdReset = 41,
  kCmdSound = 42,
  kCmdEditNew = 43,
  kCmdMemoNew = 44,
  kCmdTerminate = 45,
  kCmdDoEvent = 46,
  kCmdClrRead = 47,
  kCmdMapImgNew = 48,
  kCmdWaveNew = 49,
  kCmdTileNew = 50,
  kCmdSliderNew = 51,
  kCmdScrollbarNew = 52,
  kCmdGaugeNew = 53,
  kCmdCGCaption = 54,
  kCmdMediaPlay = 55,
  kCmdPrevMenuNew = 56,
  kCmdPropMotion = 57,
  kCmdFormatHist = 58,
  kCmdSaveCabinet = 59,
  kCmdLoadCabinet = 60,
};

// Positions of the fields the engine reads, in record order. The table checks each against its
// own field keys when it is built, so a position cannot drift from the layout.
struct CondFields {  // If, Elseif, Exit
  enum : size_t { kCond };
};
struct LabelFields {
  enum : size_t { kName };
};
struct JumpFields {
  enum : size_t { kPage, kIndex, kCond };
};
struct CallFields {
  enum : size_t { kPage, kIndex, kResult, kCond, kArgs };
};
struct WaitFields {
  enum : size_t { kCond, kTime, kBlock };
};
struct CalcFields {  // Calc, WhileInit
  enum : size_t { kExpr };
};
struct VarNewFields {
  enum : size_t { kName, kType, kInit, kScope };
};
struct VarDelFields {
  enum : size_t { kName };
};
struct WhileFields {
  enum : size_t { kCond, kExit };
};
struct WhileLoopFields {
  enum : size_t { kStep, kHead };
};
struct BreakFields {  // Break, Continue
  enum : size_t { kCond, kTarget };
};
struct GameSaveFields {
  enum : size_t { kSlot, kPage, kPosition, kCaption };
};
struct GameLoadFields {
  enum : size_t { kSlot };
};
struct ResetFields {  // PCReset, Reset
  enum : size_t { kPage, kIndex, kAll };
};
struct GetPropFields {
  enum : size_t { kObject, kProp, kVar };
};
struct SetPropFields {
  enum : size_t { kObject, kProp, kValue };
};
struct ObjDelFields {
  enum : size_t { kObject };
};
struct MenuCloseFields {
  enum : size_t { kObject };
};
struct CreateFields {  // every creating command
  enum : size_t { kProps };
};
struct CabinetFields {  // SaveCabinet, LoadCabinet
  enum : size_t { kProps, kInvert, kObjects };
};
struct FlipFields {
  enum : size_t {
    kType,
    kTime,
    kReverse,
    kMode,
    kObjects,
    kClear,
    kParam1,
    kParam2,
    kWipe,
    kBlock
  };
};
struct MovieStopFields {
  enum : size_t { kObject, kFade, kWait, kBlock };
};
struct MediaPlayFields {
  enum : size_t { kObject };
};
struct TextInsFields {
  enum : size_t { kText, kBox, kRecord, kWait, kBlock };
};
struct TextClrFields {
  enum : size_t { kBox };
};
struct CallHistFields {
  enum : size_t { kBox, kFirst, kCount, kFlag };
};
struct FormatHistFields {
  enum : size_t { kObject };
};
struct PropMotionFields {
  enum : size_t { kName, kTarget, kProp, kValue, kDuration, kKind, kPaused };
};

inline constexpr int kCommandCodes = 61;
inline constexpr int kPropertyCount = 162;
inline constexpr int kPropertyRecordBytes = 21;

// Nothing for codes without a command.
const CommandInfo* CommandByCode(int code);
const CommandInfo* CommandByName(std::string_view name);

}  // namespace kova
