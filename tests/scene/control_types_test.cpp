// The table of object types: entries made by their creating commands in a page run, by loads,
// and read by the property catalogue; one table per player.
#include <gtest/gtest.h>

#include <map>

#include "common/error.h"
#include "common/prompt.h"
#include "scene/box.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/scene_commands.h"
#include "scene/services.h"
#include "scene/test_scene.h"
#include "script/callman.h"
#include "script/page_builder.h"
#include "vfs/file_manager.h"

namespace kova {
namespace {

using test::PageBuilder;

// A stand-in for a type the built-in table lacks, registered by the test alone: a component
// that keeps its delay.
class TestEdit : public TKovaComponent {
 public:
  using TKovaComponent::TKovaComponent;
  // Reports LT_EDIT and keeps PR_DELAY itself; every other property goes to the base component.
  int GetCompoType() const override { return LT_EDIT; }
  PropValue GetProp(int code) override {
    return code == PR_DELAY ? PropValue::Int(delay_) : TKovaComponent::GetProp(code);
  }
  void SetProp(int code, const PropValue& v) override {
    if (code == PR_DELAY)
      delay_ = v.i;
    else
      TKovaComponent::SetProp(code, v);
  }
  // The delay follows the base record, and LoadFromStream reads it back in the same order, so a
  // round trip gives the same bytes.
  void SaveToStream(ByteWriter& w) const override {
    TKovaComponent::SaveToStream(w);
    w.I32(delay_);
  }
  void LoadFromStream(ByteReader& r, int version, int depth) override {
    TKovaComponent::LoadFromStream(r, version, depth);
    delay_ = r.I32();
  }

 private:
  int32_t delay_ = 0;
};

ControlType EditEntry() {
  // The entry is created by EditNew, made as a TestEdit, and supports the name, priority, delay
  // and tag properties.
  return {LT_EDIT, CreatingCommand("EditNew"), MakerFor<TestEdit>(), false,
          {PR_NAME, PR_PRIORITY, PR_DELAY, PR_TAG}, {}, {}};
}

// The built-in scene types, with the test's edit entry added when asked.
ControlTypes Builtins(bool withEdit) {
  ControlTypes t;
  RegisterSceneControls(t);
  if (withEdit) t.Add(EditEntry());
  return t;
}

// Every question is answered OK, and no disc roots are offered.
struct NoPrompt : Prompt {
  PromptAnswer Ask(std::string_view, std::string_view, PromptIcon, PromptButtons) override {
    return PromptAnswer::kOk;
  }
};
struct NoDiscs : DiscProvider {
  std::vector<std::filesystem::path> Roots() override { return {}; }
};

// One page run to its Terminate over a scene of the given table.
struct PageRun {
  test::TempDir dir;
  NoPrompt prompt;
  NoDiscs discs;
  TVrFileManager files{prompt, discs};
  ShellClock clock;
  TParamCollection vars;
  TSysFuncMan funcs;
  TitleDiscInfo disc;
  PendingRequests pending;
  Trace trace;
  // Player messages go to a temporary file, closed by the destructor.
  std::FILE* messageFile = std::tmpfile();
  PlayerMessages messages{messageFile};
  TKovaBaseList scene;
  SceneServices services;
  CommandFactory commands;

  // The scene and the scene commands share the given table, so creating commands follow its
  // entries.
  explicit PageRun(const ControlTypes& types) : scene(types, 64, 48) {
    files.AddArchive("");
    files.SetBaseFolder(dir.Path());
    services.scene = &scene;
    RegisterScriptCommands(commands);
    RegisterSceneCommands(commands, types, services);
  }
  ~PageRun() { std::fclose(messageFile); }
  // Writes the page as main.ksb and runs it at most ten times, until Terminate sets `terminating`.
  // The assertion fails if the page never gets there.
  void Run(PageBuilder& page) {
    dir.Write("main.ksb", page.Build());
    TCallMan cm(TCallMan::Host{vars, funcs, files, scene.Events(), scene, clock, disc, pending,
                               trace, commands, messages});
    cm.Restart("main.ksb");
    for (int f = 0; f < 10 && !clock.terminating; ++f)
      cm.Run();
    ASSERT_TRUE(clock.terminating);
  }
};

// A creating command with the given property expressions; the page's table learns the codes.
PageBuilder& Create(PageBuilder& p, const char* mnemonic, const std::map<int, std::string>& props) {
  const int code = CommandByName(mnemonic)->code;
  auto exprs = std::make_shared<PropExprs>();
  for (const auto& [prop, text] : props) {
    p.Page().Properties().Set(code, prop);
    exprs->Set(prop, test::X(text));
  }
  p.Page().StoreTable();
  return p.Add(mnemonic, {FieldValue(exprs)});
}

TEST(ControlTypes, ATypeAddedByOneEntryIsCreatedByItsCommandListedAndSaved) {
  const ControlTypes types = Builtins(true);
  PageRun run(types);
  PageBuilder main("main.ksb");
  Create(main, "EditNew", {{PR_NAME, "\"t\""}, {PR_DELAY, "40"}});
  Create(main, "BoxNew", {{PR_NAME, "\"b\""}, {PR_WIDTH, "5"}});
  main.Add("Terminate", {});
  run.Run(main);

  TKovaObject* t = run.scene.FindObjectByName("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetCompoType(), LT_EDIT);
  // TestEdit is a component, not a control, so AsControl gives null.
  EXPECT_EQ(t->AsControl(), nullptr);
  EXPECT_EQ(t->GetProp(PR_DELAY).i, 40);
  TKovaObject* b = run.scene.FindObjectByName("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetCompoType(), LT_BOX);
  EXPECT_EQ(b->GetProp(PR_WIDTH).i, 5);

  // The catalogue answers from the table the scene was given.
  const ControlTypes plain = Builtins(false);
  EXPECT_TRUE(TypeSupports(types, LT_EDIT, PR_DELAY));
  EXPECT_TRUE(TypeWrites(types, LT_EDIT, PR_DELAY));
  EXPECT_FALSE(TypeSupports(types, LT_EDIT, PR_LEFT));
  EXPECT_FALSE(IsControlType(types, LT_EDIT));
  EXPECT_FALSE(TypeSupports(plain, LT_EDIT, PR_DELAY));
  EXPECT_TRUE(TypeSupports(plain, LT_BOX, PR_ALPHA));
  EXPECT_TRUE(IsControlType(plain, LT_BOX));

  // A save brings the object back through the same table; a table without it refuses the save.
  const Bytes saved = test::SaveScene(run.scene);
  TKovaBaseList again(types, 64, 48);
  ByteReader r(std::span<const uint8_t>(saved), "save.dat");
  again.LoadFromStream(r, kSceneDataVersion, 0);
  ASSERT_NE(again.FindObjectByName("t"), nullptr);
  EXPECT_EQ(again.FindObjectByName("t")->GetProp(PR_DELAY).i, 40);
  EXPECT_EQ(test::SaveScene(again), saved);
  TKovaBaseList without(plain, 64, 48);
  ByteReader r2(std::span<const uint8_t>(saved), "save.dat");
  // The save holds an LT_EDIT record, which a table without the entry cannot make.
  EXPECT_THROW(without.LoadFromStream(r2, kSceneDataVersion, 0), FormatError);
}

TEST(ControlTypes, TwoTablesInOneProcessHoldDifferentEntries) {
  const ControlTypes with = Builtins(true), without = Builtins(false);
  TKovaBaseList a(with, 8, 8), b(without, 8, 8);
  ASSERT_NE(a.CreateByType(LT_EDIT), nullptr);
  // Creating a type the table lacks gives null and adds no object.
  EXPECT_EQ(b.CreateByType(LT_EDIT), nullptr);
  EXPECT_EQ(b.GetObjectCount(), 0);
  // A page whose scene lacks the type creates nothing, and goes on.
  PageRun run(without);
  PageBuilder main("main.ksb");
  Create(main, "EditNew", {{PR_NAME, "\"t\""}});
  main.Add("Terminate", {});
  run.Run(main);
  EXPECT_EQ(run.scene.FindObjectByName("t"), nullptr);
  EXPECT_EQ(run.scene.GetObjectCount(), 0);
}

// Each bad entry must throw and leave no LT_EDIT entry behind.
TEST(ControlTypes, EntriesThatCannotWorkAreRefused) {
  struct Case {
    const char* what;
    ControlType entry;
  };
  ControlType outOfRange = EditEntry();
  outOfRange.type = kObjectTypeCount;
  ControlType none = EditEntry();
  none.type = LT_NONE;
  ControlType notCreating = EditEntry();
  notCreating.command = CommandByName("Calc")->code;
  ControlType taken = EditEntry();
  taken.command = CreatingCommand("BoxNew");
  ControlType badCode = EditEntry();
  badCode.supports.push_back(kPropCount);
  ControlType noMaker = EditEntry();
  noMaker.make = nullptr;
  const Case cases[] = {{"type past the last", outOfRange}, {"type none", none},
                        {"command that creates nothing", notCreating},
                        {"command of the box", taken},    {"property code", badCode},
                        {"no maker", noMaker}};
  for (const Case& c : cases) {
    ControlTypes t = Builtins(false);
    EXPECT_THROW(t.Add(c.entry), Error) << c.what;
    // Entries that keep LT_EDIT are looked up under that type, and the others under LT_NONE.
    EXPECT_EQ(t.Find(c.entry.type == LT_EDIT ? LT_EDIT : LT_NONE), nullptr) << c.what;
  }
  // CreatingCommand throws both for a command that creates nothing and for an unknown name.
  EXPECT_THROW(CreatingCommand("Calc"), Error);
  EXPECT_THROW(CreatingCommand("NoSuch"), Error);

  // A maker that makes another type would save under the wrong code.
  ControlTypes t = Builtins(false);
  ControlType wrong = EditEntry();
  wrong.make = MakerFor<TKovaBox>();
  t.Add(wrong);
  TKovaBaseList s(t, 8, 8);
  EXPECT_THROW(s.CreateByType(LT_EDIT), Error);
  EXPECT_EQ(s.GetObjectCount(), 0);
}

}  // namespace
}  // namespace kova
