// The built-in synthesizer on the TimGM6mb soundfont: when notes start and end, what each kind
// of message changes, resets, the missing-soundfont path, and repeatable renders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "media/midi_synth.h"
#include "testutil/temp_dir.h"

namespace kova {
namespace {

constexpr size_t kBlock = 64;  // FluidSynth's render block
// FluidSynth's s16 output is dithered: silence reads as samples of -1, 0 and 1.
constexpr int kQuiet = 1;
constexpr uint8_t kKey = 60;
constexpr uint8_t kVelocity = 100;
constexpr uint8_t kDrumChannel = 9;

bool HaveSoundFont() {
  return std::filesystem::exists(kDefaultSoundFont);
}

constexpr const char* kNoSoundFont =
    "the TimGM6mb soundfont is not installed (Debian package timgm6mb-soundfont)";

// Renders `frames` frames into a silent mix, in pieces of the given sizes (repeated).
std::vector<int16_t> Render(MidiSynth& synth, size_t frames, std::vector<size_t> pieces = {}) {
  std::vector<int16_t> out(frames * 2);
  if (pieces.empty()) pieces.push_back(frames);
  size_t done = 0;
  for (size_t i = 0; done < frames; ++i) {
    const size_t n = std::min(pieces[i % pieces.size()], frames - done);
    synth.AddInto(out.data() + done * 2, n);
    done += n;
  }
  return out;
}

int Peak(const std::vector<int16_t>& s, size_t fromFrame = 0, size_t toFrame = SIZE_MAX) {
  int peak = 0;
  toFrame = std::min(toFrame, s.size() / 2);
  for (size_t i = fromFrame * 2; i < toFrame * 2; ++i)
    peak = std::max(peak, std::abs(int{s[i]}));
  return peak;
}

// The first frame louder than dither, or the frame count when there is none.
size_t FirstSound(const std::vector<int16_t>& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(int{s[i]}) > kQuiet) return i / 2;
  }
  return s.size() / 2;
}

std::vector<int16_t> Concat(std::vector<int16_t> a, const std::vector<int16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MidiSynthTest, NoteOnSoundsFromTheNextBlockAfterItWasSent) {
  if (!HaveSoundFont()) GTEST_SKIP() << kNoSoundFont;
  for (size_t at : {size_t{0}, size_t{1}, size_t{64}, size_t{100}, size_t{1000}}) {
    SCOPED_TRACE("sent at frame " + std::to_string(at));
    MidiSynth synth;
    ASSERT_TRUE(synth.Load());
    auto out = Render(synth, at);
    synth.SendShort(kMidiNoteOn, kKey, kVelocity);
    out = Concat(out, Render(synth, 4096));
    const size_t first = FirstSound(out);
    EXPECT_GE(first, at);
    EXPECT_LT(first, (at + kBlock - 1) / kBlock * kBlock + kBlock);
    EXPECT_GT(Peak(out), 500);
  }
}

// After what silences every voice: the release and reverb tail die away, a second later
// nothing is rendered at all (exact silence, not dither), and the next note sounds again.
void ExpectSilenceThenSoundAgain(MidiSynth& synth) {
  const auto after = Render(synth, 4 * 44'100);
  EXPECT_LE(Peak(after, 3 * 44'100), kQuiet);
  EXPECT_EQ(synth.ActiveVoices(), 0);
  EXPECT_EQ(Peak(Render(synth, 44'100)), 0);
  synth.SendShort(kMidiNoteOn, kKey, kVelocity);
  EXPECT_GT(Peak(Render(synth, 22'050), 11'025), 500) << "the next note sounds again";
}

TEST(MidiSynthTest, ReleasedNotesFallSilent) {
  if (!HaveSoundFont()) GTEST_SKIP() << kNoSoundFont;
  struct Case {
    const char* name;
    uint8_t status, data2;
  };
  for (const Case& c :
       {Case{"note-off", kMidiNoteOff, 64}, Case{"note-on velocity 0", kMidiNoteOn, 0}}) {
    SCOPED_TRACE(c.name);
    MidiSynth synth;
    synth.SendShort(kMidiNoteOn, kKey, kVelocity);
    const auto held = Render(synth, 22'050);
    EXPECT_GT(Peak(held, 11'025), 500);
    synth.SendShort(c.status, kKey, c.data2);
    ExpectSilenceThenSoundAgain(synth);
  }
}

// A note rendered after one message, against the same note without it.
TEST(MidiSynthTest, ChannelMessagesChangeWhatTheNoteSoundsLike) {
  if (!HaveSoundFont()) GTEST_SKIP() << kNoSoundFont;
  struct Case {
    const char* name;
    uint8_t status, data1, data2;
    bool changes;
  };
  const Case cases[] = {
      {"program 0 is the default", kMidiProgramChange, 0, 0, false},
      {"program change", kMidiProgramChange, 40, 0, true},
      {"pitch bend centre", kMidiPitchBend, 0x00, 0x40, false},
      {"pitch bend up", kMidiPitchBend, 0x7F, 0x7F, true},
      {"pitch bend a little down", kMidiPitchBend, 0x00, 0x30, true},
      {"volume", kMidiControlChange, kControllerVolume, 20, true},
      {"another channel's program", kMidiProgramChange | 1, 40, 0, false},
      {"system message", 0xF8, 0, 0, false},
  };
  auto play = [](const Case* c) {
    MidiSynth synth;
    if (c) synth.SendShort(c->status, c->data1, c->data2);
    synth.SendShort(kMidiNoteOn, kKey, kVelocity);
    return Render(synth, 8192);
  };
  const auto plain = play(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(play(&c) != plain, c.changes);
  }
}

TEST(MidiSynthTest, PressureReachesSoundingNotes) {
  if (!HaveSoundFont()) GTEST_SKIP() << kNoSoundFont;
  // TimGM6mb's default modulators tie channel pressure to vibrato depth; the test asks only that
  // a sounding note takes the message without harm and the synthesizer stays live.
  MidiSynth synth;
  synth.SendShort(kMidiNoteOn, kKey, kVelocity);
  Render(synth, 4096);
  synth.SendShort(kMidiChannelPressure, 127, 0);
  synth.SendShort(kMidiKeyPressure, kKey, 127);
  EXPECT_GT(Peak(Render(synth, 4096)), 500);
}

TEST(MidiSynthTest, GmResetRestoresTheDefaultProgram) {
  if (!HaveSoundFont()) GTEST_SKIP() << kNoSoundFont;
  const std::vector<uint8_t> forms[] = {
      {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},  // as in a file
      {0xF7, 0x7E, 0x7F, 0x09, 0x01, 0xF7},  // an escaped packet
      {0xF0, 0x7E, 0x7F, 0x09, 0x01},        // no end byte
  };
  MidiSynth reference;
  reference.SendShort(kMidiNoteOn, kKey, kVelocity);
  const auto plain = Render(reference, 8192);
  for (const auto& gmOn : forms) {
    MidiSynth synth;
    synth.SendShort(kMidiProgramChange, 40, 0);
    synth.SendLong(gmOn);
    synth.SendShort(kMidiNoteOn, kKey, kVelocity);
    EXPECT_EQ(Render(synth, 8192), plain);
  }
}

TEST(MidiSynthTest, OddSystemExclusiveIsHarmless) {
  if (!HaveSoundFont()) GTEST_SKIP() << kNoSoundFont;
  const std::vector<uint8_t> messages[] = {
      {}, {0xF0}, {0xF0, 0xF7}, {0xF7}, {0x41, 0x10, 0x42}, std::vector<uint8_t>(100'000, 0x55)};
  MidiSynth synth;
  for (const auto& m : messages)
    synth.SendLong(m);
  synth.SendShort(kMidiNoteOn, kKey, kVelocity);
  EXPECT_GT(Peak(Render(synth, 4096)), 500);
}

TEST(MidiSynthTest, ResetSilencesHeldNotes) {
  if (!HaveSoundFont()) GTEST_SKIP() << kNoSoundFont;
  for (bool pedal : {false, true}) {
    SCOPED_TRACE(pedal ? "sustain pedal down" : "no pedal");
    MidiSynth synth;
    for (uint8_t ch = 0; ch < kMidiChannels; ++ch) {
      if (ch == kDrumChannel) continue;  // drum samples ring out whatever happens
      if (pedal) synth.SendShort(kMidiControlChange | ch, 64, 127);
      // Organ: a sustained instrument that never fades by itself.
      synth.SendShort(kMidiProgramChange | ch, 19, 0);
      synth.SendShort(kMidiNoteOn | ch, static_cast<uint8_t>(48 + ch), kVelocity);
    }
    Render(synth, 4096);
    ASSERT_GT(synth.ActiveVoices(), 0);
    synth.Reset();
    ExpectSilenceThenSoundAgain(synth);
  }
}

TEST(MidiSynthTest, AddsToWhatIsInTheMix) {
  if (!HaveSoundFont()) GTEST_SKIP() << kNoSoundFont;
  MidiSynth a, b;
  for (MidiSynth* s : {&a, &b})
    s->SendShort(kMidiNoteOn, kKey, kVelocity);
  const auto alone = Render(a, 4096);
  std::vector<int16_t> mixed(alone.size(), 30'000);
  b.AddInto(mixed.data(), 4096);
  for (size_t i = 0; i < alone.size(); ++i) {
    ASSERT_EQ(mixed[i], std::min(30'000 + alone[i], 32'767)) << "sample " << i;
  }
}

// The same messages at the same sample positions, rendered in different pieces.
TEST(MidiSynthTest, RendersAreRepeatableHoweverTheyAreSplit) {
  if (!HaveSoundFont()) GTEST_SKIP() << kNoSoundFont;
  auto play = [](std::vector<size_t> pieces) {
    MidiSynth synth;
    synth.SendShort(kMidiProgramChange, 48, 0);  // strings, with reverb and chorus sends
    synth.SendShort(kMidiControlChange, 91, 100);
    synth.SendShort(kMidiControlChange, 93, 100);
    synth.SendShort(kMidiNoteOn, kKey, kVelocity);
    auto out = Render(synth, 3001, pieces);
    synth.SendShort(kMidiNoteOn, 67, kVelocity);
    synth.SendShort(kMidiPitchBend, 0, 0x50);
    out = Concat(out, Render(synth, 5000, pieces));
    synth.SendShort(kMidiNoteOff, kKey, 0);
    return Concat(out, Render(synth, 20'000, pieces));
  };
  const auto whole = play({});
  EXPECT_GT(Peak(whole), 500);
  EXPECT_EQ(play({}), whole);
  EXPECT_EQ(play({1, 63, 64, 65, 1000}), whole);
  EXPECT_EQ(play({MidiSynth::kRenderFrames + 1}), whole);
}

// The sequencer's thread loads and sends while the device thread renders (a race here shows
// under the sanitizers).
TEST(MidiSynthTest, SendsFromAnotherThreadWhileRendering) {
  if (!HaveSoundFont()) GTEST_SKIP() << kNoSoundFont;
  MidiSynth synth;
  std::atomic<bool> done{false};
  std::thread sequencer([&] {
    for (int i = 0; i < 200; ++i) {
      const auto key = static_cast<uint8_t>(40 + i % 40);
      synth.SendShort(kMidiNoteOn, key, kVelocity);
      synth.SendShort(kMidiNoteOff, key, 0);
    }
    synth.SendShort(kMidiNoteOn, kKey, kVelocity);
    done = true;
  });
  std::vector<int16_t> mix(2 * 256);
  while (!done)
    synth.AddInto(mix.data(), 256);
  sequencer.join();
  EXPECT_GT(Peak(Render(synth, 4096)), 500);
}

// Written to a file named by the environment so two processes can be compared: the run that
// compares starts this program twice.
TEST(MidiSynthTest, RendersAreRepeatableAcrossProcesses) {
  if (!HaveSoundFont()) GTEST_SKIP() << kNoSoundFont;
  if (const char* path = std::getenv("KOVA_SYNTH_RENDER_TO")) {
    MidiSynth synth;
    synth.SendShort(kMidiNoteOn, kKey, kVelocity);
    const auto out = Render(synth, 8192);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()),
               static_cast<std::streamsize>(out.size() * 2));
    return;
  }
  test::TempDir dir;
  std::string files[2];
  for (int run = 0; run < 2; ++run) {
    files[run] = (dir / ("render" + std::to_string(run))).string();
    const std::string cmd = "KOVA_SYNTH_RENDER_TO='" + files[run] + "' /proc/" +
                            std::to_string(::getpid()) +
                            "/exe --gtest_filter=MidiSynthTest.RendersAreRepeatableAcrossProcesses"
                            " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string first = read(files[0]);
  EXPECT_EQ(first.size(), 8192u * 4);
  EXPECT_TRUE(first == read(files[1])) << "two processes rendered different samples";
}

TEST(MidiSynthTest, ASoundFontThatCannotBeLoadedGivesOneMessageAndSilence) {
  test::TempDir dir;
  const std::string text = dir.Write("text.sf2", std::string_view("not a soundfont")).string();
  const std::string folder = dir.Path().string();
  for (const std::string& path : {(dir / "missing.sf2").string(), text, folder}) {
    SCOPED_TRACE(path);
    std::vector<std::string> lines;
    MidiSynthOptions options;
    options.soundFont = path;
    options.warn = [&](const std::string& line) { lines.push_back(line); };
    MidiSynth synth(options);
    testing::internal::CaptureStderr();
    synth.SendShort(kMidiNoteOn, kKey, kVelocity);
    synth.SendLong(std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    synth.SendShort(kMidiNoteOn, 64, kVelocity);
    synth.Reset();
    EXPECT_FALSE(synth.Load());
    std::vector<int16_t> mix(2048, 123);
    synth.AddInto(mix.data(), 1024);
    // Nothing of FluidSynth's own reaches the terminal.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(synth.Ready());
    EXPECT_EQ(synth.ActiveVoices(), 0);
    EXPECT_EQ(mix, std::vector<int16_t>(2048, 123));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "kova: MIDI soundfont \"" + path + "\" cannot be loaded: MIDI music plays silently");
  }
}

// A file that starts as a SoundFont but breaks off: the same one message in the sink (the DLS
// loader FluidSynth then tries may print a line of its own through GLib).
TEST(MidiSynthTest, ATruncatedSoundFontGivesOneMessage) {
  if (!HaveSoundFont()) GTEST_SKIP() << kNoSoundFont;
  test::TempDir dir;
  const Bytes whole = test::ReadFileBytes(kDefaultSoundFont);
  const auto path = dir.Write("cut.sf2", Bytes(whole.begin(), whole.begin() + 100'000));
  std::vector<std::string> lines;
  MidiSynthOptions options;
  options.soundFont = path.string();
  options.warn = [&](const std::string& line) { lines.push_back(line); };
  MidiSynth synth(options);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(synth.Load());
  EXPECT_FALSE(synth.Load());
  testing::internal::GetCapturedStderr();
  synth.SendShort(kMidiNoteOn, kKey, kVelocity);
  std::vector<int16_t> mix(128, -5);
  synth.AddInto(mix.data(), 64);
  EXPECT_EQ(mix, std::vector<int16_t>(128, -5));
  EXPECT_EQ(lines.size(), 1u);
}

TEST(MidiSynthTest, TheMessageGoesToStandardErrorByDefault) {
  MidiSynthOptions options;
  options.soundFont = "/nonexistent/kova-test.sf2";
  MidiSynth synth(options);
  testing::internal::CaptureStderr();
  synth.SendShort(kMidiNoteOn, kKey, kVelocity);
  synth.SendShort(kMidiNoteOn, kKey, kVelocity);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kova: MIDI soundfont \"/nonexistent/kova-test.sf2\" cannot be loaded: MIDI music "
            "plays silently\n");
}

TEST(MidiSynthTest, NothingLoadsBeforeFirstUse) {
  MidiSynthOptions options;
  options.soundFont = "/nonexistent/kova-test.sf2";
  options.warn = [](const std::string&) { ADD_FAILURE() << "loaded without being used"; };
  MidiSynth synth(options);
  std::vector<int16_t> mix(64, 7);
  synth.AddInto(mix.data(), 32);  // the device thread never loads
  synth.Reset();
  EXPECT_FALSE(synth.Ready());
  EXPECT_EQ(mix, std::vector<int16_t>(64, 7));
}

}  // namespace
}  // namespace kova
