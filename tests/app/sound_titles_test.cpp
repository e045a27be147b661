// Sound in titles: the media start-up, played headless.
#include <gtest/gtest.h>

#include "app/play_title.h"

namespace kova {
namespace {

TEST(SoundTitles, TheMediaStartUpIsTracedInOrder) {
  test::TempDir dir;
  dir.Write("src/kova.kps", "title = \"S\"\nscreen = 64 48\nstart = \"main.ksb\"\n");
  dir.Write("src/main.kss", "Label name=\"loop\"\nDoEvent\nJump index=:loop\n");
  authoring::BuildOptions build{dir / "src", dir / "out"};
  authoring::BuildTitle(build);
  PlayerOptions o;
  o.folders = {dir / "out"};
  o.headless = true;
  o.frames = 1;
  o.traceFile = dir / "trace.txt";
  ASSERT_EQ(Player(std::move(o)).Run(), 0);
  const std::string trace = test::TextOf(dir / "trace.txt");
  std::string steps;
  for (size_t at = trace.find("MediaInit."); at != std::string::npos;
       at = trace.find("MediaInit.", at + 1))
    steps += trace.substr(at + 10, trace.find('\n', at) - at - 10) + " ";
  EXPECT_EQ(steps,
            "kovaInit kovaOggmanSetUseThread TScreenManager.Create TVideoManager.Create "
            "TWmpManager.Create TOggManager.Create TCddaManager.Create TMidiManager.Create end ");
}

}  // namespace
}  // namespace kova
