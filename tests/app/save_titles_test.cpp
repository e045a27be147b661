// Game saves and status data as titles use them: small source titles saving and loading through
// save.dat, played headless, and the file they leave behind.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/play_title.h"
#include "script/save_file.h"
#include "testutil/run_kova.h"
#include "vfs/file_stream.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

const char* kProject = "title = \"T\"\nscreen = 64 48\nstart = \"main.ksb\"\n";

// A title built once and played as often as a test likes; save.dat stays in its folder.
struct SaveTitle {
  test::TempDir dir;

  explicit SaveTitle(const std::string& main, const std::string& project = kProject) {
    dir.Write("src/kova.kps", project);
    dir.Write("src/main.kss", main);
    authoring::BuildOptions build{dir / "src", dir / "out"};
    authoring::RegisterAuthorForms(build.converters);
    authoring::BuildTitle(build);
  }
  fs::path SaveFile() const { return dir / "out" / "save.dat"; }
  PlayerOptions Options(int64_t frames) const {
    PlayerOptions o;
    o.folders = {dir / "out"};
    o.headless = true;
    o.frames = frames;
    o.dumpVarsAtExit = dir / "vars.json";
    return o;
  }
  std::string Play(int64_t frames) {
    EXPECT_EQ(Player(Options(frames)).Run(), 0);
    return test::TextOf(dir / "vars.json");
  }
  Bytes Entry(std::string_view name) const {
    SaveArchive save(SaveFile());
    return save.Read(name);
  }
  std::vector<std::string> Entries() const { return SaveArchive(SaveFile()).EntryNames(); }
};

bool Has(const std::string& vars, const std::string& what) {
  return vars.find(what) != std::string::npos;
}

// The state a game save would hold now, part by part.
Bytes GameState(Player& p) {
  ByteWriter w;
  p.GameSaveParts().Write(w, kGameSaveVersion);
  return w.Take();
}

TEST(SaveTitles, SaveDatIsAnArchiveOfTheStatusAndOneEntryPerSlot) {
  SaveTitle t(
      "VarNew name=\"n\" type=int init={0} scope=global\n"
      "GameSave slot={3} page=\"\" position=0 caption={\"first\"}\n"
      "Calc expr={n = 1}\n"
      "GameSave slot={1} page=\"\" position=0 caption={\"other\"}\n"
      "Calc expr={n = 2}\n"
      "GameSave slot={3} page=\"\" position=0 caption={\"second\"}\n"
      "Wait\n");
  t.Play(10);
  const Bytes file = ReadWholeFile(t.SaveFile());
  ASSERT_GE(file.size(), 10u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 2), "vf");
  EXPECT_EQ(file[2] | file[3] << 8, 102);  // the archive version
  std::vector<std::string> names = t.Entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"GAMESAVEDATA1", "GAMESAVEDATA3", "STATUSSAVEDATA"}));

  const Bytes slot3 = t.Entry("GAMESAVEDATA3");
  ByteReader r(slot3, "slot 3");
  const SaveHeader h = ReadGameHeader(r);
  EXPECT_EQ(h.version, 134);
  EXPECT_EQ(h.caption, "second");
  const Bytes status = t.Entry("STATUSSAVEDATA");
  EXPECT_EQ(std::string(status.begin(), status.begin() + 9), "Status103");
}

TEST(SaveTitles, AnEmptyCaptionSavesNothingAndWriteStatusOffKeepsTheStatusOut) {
  // With the status off and only an empty caption, no file appears at all.
  SaveTitle empty(
      "GameSave slot={1} page=\"\" position=0 caption={\"\"}\n"
      "Wait\n",
      std::string(kProject) + "write_status = false\n");
  empty.Play(5);
  EXPECT_FALSE(fs::exists(empty.SaveFile()));

  // Game saves are still written; the status data is not.
  SaveTitle saved(
      "GameSave slot={1} page=\"\" position=0 caption={\"one\"}\n"
      "Wait\n",
      std::string(kProject) + "write_status = false\n");
  saved.Play(5);
  EXPECT_EQ(saved.Entries(), (std::vector<std::string>{"GAMESAVEDATA1"}));
}

// Saves once, then twice changes the game and the status counter and loads.
const char* kSaveChangeLoad =
    "VarNew name=\"n\" type=int init={1} scope=global\n"
    "Calc expr={runs = runs + 1}\n"
    "GameSave slot={1} page=\"\" position=0 caption={\"one\"}\n"
    "Wait time={50}\n"
    "Jump index=:done cond={runs >= 3}\n"
    "Calc expr={n = n + 10}\n"
    "Calc expr={runs = runs + 1}\n"
    "GameLoad slot={1}\n"
    "Label name=\"done\"\n"
    "Wait\n";

TEST(SaveTitles, ALoadRestoresTheGameButNotTheStatusVariables) {
  // A project variable is a status variable.
  SaveTitle t(kSaveChangeLoad, std::string(kProject) + "var int runs = 0\n");
  const std::string vars = t.Play(40);
  // Each load went back to just after the save with n as saved; the status counter kept
  // counting through the loads.
  EXPECT_TRUE(Has(vars, "\"n\": 1")) << vars;
  EXPECT_TRUE(Has(vars, "\"runs\": 3")) << vars;
  // The next start reads the counter back from the status data.
  const std::string again = t.Play(2);
  EXPECT_TRUE(Has(again, "\"runs\": 4")) << again;
}

TEST(SaveTitles, TheFrameOfALoadIsNotDrawn) {
  SaveTitle t(
      "VarNew name=\"loadAt\" type=int init={0} scope=status\n"
      "BoxNew name={\"b\"} parent={\"\"} left={0} top={0} width={64} height={48} color={255}\n"
      "Jump index=:again cond={loadAt > 0}\n"
      "GameSave slot={1} page=\"\" position=0 caption={\"red\"}\n"
      "Wait time={50}\n"
      "SetProp obj={\"b\"} prop={8} value={16711680}\n"
      "Wait time={50}\n"
      "Calc expr={loadAt = @UpdateCount + 1}\n"
      "GameLoad slot={1}\n"
      "Label name=\"again\"\n"
      "Wait\n");
  PlayerOptions o = t.Options(30);
  for (int64_t f = 1; f <= 30; ++f)
    o.screenshots.emplace_back(f, t.dir / ("shot" + std::to_string(f) + ".png"));
  Player p(std::move(o));
  ASSERT_EQ(p.Run(), 0);
  const int64_t loadFrame = p.Variables().FindItem("loadAt")->Value().AsInt();
  ASSERT_GT(loadFrame, 2);
  ASSERT_LT(loadFrame, 29);
  const auto colour = [&](int64_t frame) {
    const fs::path shot = t.dir / ("shot" + std::to_string(frame) + ".png");
    const TDIBSurface s = ReadPng(ReadWholeFile(shot), shot.string());
    return s.NativeToRGB(s.GetPixel(10, 10));
  };
  const uint32_t changed = colour(loadFrame - 1);
  EXPECT_NE(changed, 0xFF0000u);
  EXPECT_EQ(colour(loadFrame), changed) << "the frame of the load shows the frame before it";
  EXPECT_EQ(colour(loadFrame + 1), 0xFF0000u) << "the loaded box is drawn from the next frame";
}

// A title with a bit of everything a save holds: a box, a label, a message box with text in
// the history, variables of every kind, a call frame.
const char* kRichTitle =
    "VarNew name=\"n\" type=int init={7} scope=global\n"
    "VarNew name=\"f\" type=float init={2.5} scope=global\n"
    "VarNew name=\"s\" type=str init={\"日本語\"} scope=global\n"
    "VarNew name=\"runs\" type=int init={0} scope=status\n"
    "BoxNew name={\"b\"} parent={\"\"} left={1} top={2} width={30} height={20} color={255}\n"
    "Caption name={\"l\"} parent={\"b\"} text={\"ラベル\"}\n"
    "MesNew name={\"m\"} left={0} top={20} width={64} height={28} fontheight={12} delay={0} "
    "textdelay={0}\n"
    "TextIns text=<<END box={\"m\"} record={1} wait={0}\n"
    "こんにちは\n"
    "END\n"
    "Call page=\"sub.ksb\" index=0\n";
const char* kRichSub =
    "Wait time={30}\n"
    "GameSave slot={1} page=\"\" position=0 caption={\"rich\"}\n"
    "Wait\n";

struct RichTitle : SaveTitle {
  RichTitle() : SaveTitle(kRichTitle) {
    dir.Write("src/sub.kss", kRichSub);
    authoring::BuildOptions build{dir / "src", dir / "out"};
    authoring::RegisterAuthorForms(build.converters);
    authoring::BuildTitle(build);
  }
};

TEST(SaveTitles, ALoadFollowedByASaveInOneFrameWritesTheSameEntry) {
  RichTitle t;
  Player p(t.Options(20));
  ASSERT_EQ(p.Run(), 0);
  const Bytes first = t.Entry("GAMESAVEDATA1");
  TProject& project = *p.Project();
  project.Pending().load = 1;
  project.Pending().save = 2;
  project.Pending().saveCaption = "rich";
  project.Pending().savePage.clear();
  project.Pending().savePosition = 0;
  EXPECT_TRUE(project.ProcessPending());
  EXPECT_EQ(project.Pending().load, -1);
  EXPECT_EQ(project.Pending().save, -1);
  EXPECT_EQ(t.Entry("GAMESAVEDATA2"), first);
  EXPECT_EQ(project.GetSaveTitle(2), "rich");
}

TEST(SaveTitles, DamagedOrForeignSavesNeverReplaceTheRunningGame) {
  RichTitle t;
  Player p(t.Options(20));
  ASSERT_EQ(p.Run(), 0);
  const Bytes entry = t.Entry("GAMESAVEDATA1");
  const Bytes before = GameState(p);
  // Every cut of the entry's parts fails to load and changes nothing.
  ByteReader header(entry, "entry");
  const SaveHeader h = ReadGameHeader(header);
  const size_t partsAt = header.Pos();
  for (size_t cut = partsAt; cut < entry.size(); cut += 3) {
    const std::span<const uint8_t> parts(entry.data() + partsAt, cut - partsAt);
    ByteReader r(parts, "cut");
    EXPECT_THROW(p.GameSaveParts().Load(r, h), Error) << cut;
    ASSERT_EQ(GameState(p), before) << "cut at " << cut;
  }
  // Versions this player does not read, through the project as a GameLoad would.
  for (int32_t version : {106, 135}) {
    Bytes changed = entry;
    changed[0] = static_cast<uint8_t>(version);
    SaveArchive save(t.SaveFile());
    save.Put("GAMESAVEDATA5", changed);
    WriteFileAtomic(t.SaveFile(), save.Compose());
    p.Project()->LoadGame(5);
    EXPECT_EQ(GameState(p), before) << version;
  }
}

TEST(SaveTitles, ASaveDatThatCannotBeReadIsNeverOverwritten) {
  SaveTitle t(
      "VarNew name=\"runs\" type=int init={0} scope=status\n"
      "Calc expr={runs = runs + 1}\n"
      "GameSave slot={1} page=\"\" position=0 caption={\"one\"}\n"
      "Wait\n");
  const Bytes damaged = {'v', 'f', 102, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  t.dir.Write("out/save.dat", std::string(damaged.begin(), damaged.end()));
  const std::string vars = t.Play(5);
  EXPECT_TRUE(Has(vars, "\"runs\": 1")) << "started with the defaults: " << vars;
  EXPECT_EQ(ReadWholeFile(t.SaveFile()), damaged);

  // Status data newer than this player is kept away from as well.
  fs::remove(t.SaveFile());
  t.Play(3);
  SaveArchive save(t.SaveFile());
  Bytes newer = save.Read(kStatusEntry);
  newer[8] = '4';  // "Status104"
  save.Put(kStatusEntry, newer);
  WriteFileAtomic(t.SaveFile(), save.Compose());
  const Bytes file = ReadWholeFile(t.SaveFile());
  t.Play(3);
  EXPECT_EQ(ReadWholeFile(t.SaveFile()), file);
}

TEST(SaveTitles, APlayerKilledHalfWayThroughASaveLeavesThePreviousFile) {
  SaveTitle t(
      "VarNew name=\"runs\" type=int init={0} scope=status\n"
      "Calc expr={runs = runs + 1}\n"
      "GameSave slot={1} page=\"\" position=0 caption={\"run \" ++ runs}\n"
      "Wait\n");
  const std::string out = (t.dir / "out").string();
  ASSERT_EQ(test::RunKova({"play", out, "--headless", "--frames", "3"}).code, 0);
  const Bytes before = ReadWholeFile(t.SaveFile());
  ::setenv("KOVA_TEST_CRASH_IN_WRITE", "1", 1);
  const test::RunResult killed = test::RunKova({"play", out, "--headless", "--frames", "3"});
  ::unsetenv("KOVA_TEST_CRASH_IN_WRITE");
  EXPECT_EQ(killed.code, 86) << killed.err;
  EXPECT_EQ(ReadWholeFile(t.SaveFile()), before);
  SaveArchive save(t.SaveFile());
  EXPECT_EQ(save.Slots().at(0).caption, "run 1");
}

}  // namespace
}  // namespace kova
