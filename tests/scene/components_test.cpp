// Timers, property motions and HTTP components in a scene stepped frame by frame on a game
// clock the test owns; downloads go to a stand-in that the test completes by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/http_requests.h"
#include "scene/box.h"
#include "scene/http.h"
#include "scene/particle.h"
#include "scene/prop_motion.h"
#include "scene/services.h"
#include "scene/test_scene.h"
#include "scene/timer.h"

namespace kova {
namespace {

// Downloads that end when the test says so.
class HandRequests : public HttpRequests {
 public:
  // What Start was given, kept until Finish or Cancel removes it.
  struct Request {
    std::string url;
    std::shared_ptr<Bytes> body;
    Done done;
  };
  // Ids start at 1 and grow by one per start. `last` always names the newest request, and
  // `started` counts every start.
  uint64_t Start(const std::string& url, std::shared_ptr<Bytes> body, Done done) override {
    requests[++last] = {url, std::move(body), std::move(done)};
    ++started;
    return last;
  }
  // erase returns 1 only while the id is still held, so cancelling a finished or unknown id adds
  // nothing.
  void Cancel(uint64_t id) override { cancelled += requests.erase(id); }
  // Ends the request: the body arrives, then its owner hears.
  void Finish(uint64_t id, const std::string& body) {
    // The request is copied before it is erased so that `done` can still run. The body is filled
    // before `done(true)`, so the owner finds the text when it hears.
    Request r = requests.at(id);
    requests.erase(id);
    r.body->assign(body.begin(), body.end());
    r.done(true);
  }

  std::map<uint64_t, Request> requests;
  uint64_t last = 0;
  int started = 0, cancelled = 0;
};

class Components : public ::testing::Test {
 protected:
  // Components read the time only through `gameClock`, which only Frame moves, and read
  // `terminating` when a download ends.
  Components() : scene_(640, 480) {
    services_.scene = &scene_;
    services_.gameClock = [this] { return clock_; };
    services_.http = &requests_;
    services_.terminating = [this] { return terminating_; };
    scene_.SetServices(&services_);
  }

  // One frame of `delta` ms: the clock moves, then the scene updates.
  void Frame(int32_t delta = 16) {
    // The clock moves before the update, so the update sees the new time.
    clock_ += delta;
    scene_.SetFrameDelta(delta);
    scene_.Update();
  }
  // The interpreter ran every waiting handler.
  void HandleEvents() { scene_.Events().Clear(); }
  // Counts the queued events from `sender` with `code`. Events stay queued until HandleEvents, so
  // an unhandled event is counted again on every later frame.
  size_t Posted(uint32_t sender, int code) {
    size_t n = 0;
    for (const QueuedEvent& e : scene_.Events().Items())
      n += e.sender == sender && e.code == code;
    return n;
  }

  template <typename T>
  T* Make(const std::string& name) {
    // A temporary T with no scene is made only to ask its type code. The object itself is made
    // through the scene so that it is registered there; the cast gives null if the scene's maker
    // built another type.
    auto* o = dynamic_cast<T*>(scene_.CreateByType(T(nullptr).GetCompoType()));
    o->SetName(name);
    return o;
  }
  TKovaTimer* MakeTimer(int32_t delay, const std::string& name = "tick") {
    auto* t = Make<TKovaTimer>(name);
    t->SetProp(PR_ONNOTIFY, PropValue::Str("tick.ksb"));
    t->SetProp(PR_DELAY, PropValue::Int(delay));
    return t;
  }

  // Components cancel their downloads when the scene goes: the service outlives it.
  HandRequests requests_;
  test::TestScene scene_;
  SceneServices services_;
  int32_t clock_ = 0;
  bool terminating_ = false;
};

// ---- Timer ----

TEST_F(Components, ATimerPostsInFixedStepsOfItsDelay) {
  // With 16 ms frames, a step of 1000 is first reached at 63 x 16 = 1008. The next step counts
  // from 1000, not from 1008, so 2000 = 125 x 16 is met exactly, then 3008, 4000 and 5008. The
  // loop stops once the clock reaches 5000, so 5008 is included.
  TKovaTimer* t = MakeTimer(1000);
  std::vector<int32_t> postedAt;
  while (clock_ < 5000) {
    Frame();
    if (Posted(t->Id(), PR_ONNOTIFY) > 0) postedAt.push_back(clock_);
    HandleEvents();
  }
  // Steps of 1000 from the start, each seen at the first frame of 16 ms that reaches it.
  EXPECT_EQ(postedAt, (std::vector<int32_t>{1008, 2000, 3008, 4000, 5008}));
}

// A delay of 0 posts on the first frame, but not on the second while that event still waits; once
// it is handled, the next frame posts again. A delay of -1 never posts and never sets Fired, even
// over 100 s of frames.
TEST_F(Components, DelayZeroPostsEveryFrameItsEventWasHandledAndNegativeNever) {
  TKovaTimer* zero = MakeTimer(0);
  TKovaTimer* never = MakeTimer(-1, "never");
  Frame();
  Frame();  // the first event still waits
  EXPECT_EQ(Posted(zero->Id(), PR_ONNOTIFY), 1u);
  HandleEvents();
  Frame();
  EXPECT_EQ(Posted(zero->Id(), PR_ONNOTIFY), 1u);
  for (int i = 0; i < 100; ++i)
    Frame(1000);
  EXPECT_EQ(Posted(never->Id(), PR_ONNOTIFY), 0u);
  EXPECT_FALSE(never->Fired());
}

// After the 2500 ms frame, LastTime is 1000. The next frame moves it to 2000, one delay per frame,
// and it stays there because 3000 is not reached by 2548 ms.
TEST_F(Components, ALongFrameGivesOneEventAndLastTimeCatchesUpADelayPerFrame) {
  TKovaTimer* t = MakeTimer(1000);
  Frame(2500);
  EXPECT_EQ(Posted(t->Id(), PR_ONNOTIFY), 1u);
  std::vector<int32_t> last = {t->LastTime()};
  for (int i = 0; i < 3; ++i) {
    Frame();
    last.push_back(t->LastTime());
  }
  EXPECT_EQ(last, (std::vector<int32_t>{1000, 2000, 2000, 2000}));
  EXPECT_EQ(Posted(t->Id(), PR_ONNOTIFY), 1u);  // never handled, never repeated
}

// The first post comes at 1008. Start marks that event as running at level 1 until 4008. The queue
// still holds only that event, so the ticks at 2000, 3000 and 4000 add nothing, and LastTime ends
// on 4000.
TEST_F(Components, NoBurstFollowsAHandlerThatRunsForThreeSeconds) {
  TKovaTimer* t = MakeTimer(1000);
  while (Posted(t->Id(), PR_ONNOTIFY) == 0)
    Frame();
  // The handler starts and runs until 3 s later; the ticks in between are skipped.
  QueuedEvent* running = scene_.Events().FirstPending();
  scene_.Events().Start(*running, 1);
  const int32_t until = clock_ + 3000;
  while (clock_ < until)
    Frame();
  EXPECT_EQ(scene_.Events().Size(), 1u);
  scene_.Events().RemoveLevel(1);
  EXPECT_EQ(t->LastTime(), 4000);
  for (int i = 0; i < 20; ++i)
    Frame();
  EXPECT_EQ(Posted(t->Id(), PR_ONNOTIFY), 0u);  // 4000 was already used up
  while (clock_ < 5000)
    Frame();
  EXPECT_EQ(Posted(t->Id(), PR_ONNOTIFY), 1u);
}

// 7 frames of 16 ms reach 112 ms, past the delay of 100, so the timer has fired. It stays
// registered while its event waits, and the frame after handling removes it.
TEST_F(Components, AutoScrapDeletesTheTimerOnceItsFirstEventWasHandled) {
  TKovaTimer* t = MakeTimer(100);
  t->SetProp(PR_AUTOSCRAP, PropValue::Bool(true));
  const uint32_t id = t->Id();
  for (int i = 0; i < 7; ++i)
    Frame();
  EXPECT_TRUE(t->Fired());
  Frame();
  EXPECT_TRUE(scene_.IsRegistered(id)) << "its event still waits";
  HandleEvents();
  Frame();
  EXPECT_FALSE(scene_.IsRegistered(id));
}

// HandleEvents clears the event that a case with no restart leaves behind. Each case uses a fresh
// timer, which is deleted at the end of the case.
TEST_F(Components, ChangingHandlerDelayOrPauseDropsTheWaitingEventAndRestartsTheInterval) {
  const struct {
    const char* name;
    int code;
    PropValue value;
    bool restarts;
  } cases[] = {
      {"handler", PR_ONNOTIFY, PropValue::Str("other.ksb"), true},
      {"delay", PR_DELAY, PropValue::Int(500), true},
      {"pause", PR_PAUSED, PropValue::Bool(true), true},
      {"pause unchanged", PR_PAUSED, PropValue::Bool(false), false},
      {"auto scrap", PR_AUTOSCRAP, PropValue::Bool(true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandleEvents();
    TKovaTimer* t = MakeTimer(100);
    for (int i = 0; i < 7; ++i)
      Frame();
    ASSERT_EQ(Posted(t->Id(), PR_ONNOTIFY), 1u);
    const int32_t before = t->LastTime();
    t->SetProp(c.code, c.value);
    // A restart drops the waiting event and sets LastTime to the current clock. Setting pause to
    // its current value, or changing auto scrap, keeps both the event and LastTime.
    EXPECT_EQ(Posted(t->Id(), PR_ONNOTIFY), c.restarts ? 0u : 1u);
    EXPECT_EQ(t->LastTime(), c.restarts ? clock_ : before);
    scene_.DeleteObject(t);
  }
}

// A timer record as a save of that data version holds it.
Bytes TimerRecord(int version) {
  // Versions after 103 add a sub-priority after the priority, and the auto-scrap and fired bytes
  // at the end, both set to 1 here.
  ByteWriter w;
  WriteSceneString(w, "tick");
  w.I32(3);                     // priority
  if (version > 103) w.I32(0);  // sub-priority
  WriteSceneString(w, "tick.ksb");
  w.I32(250);
  w.U8(0);  // paused
  if (version > 103) {
    w.U8(1);  // auto scrap
    w.U8(1);  // fired
  }
  return w.Take();
}

TEST_F(Components, TimerRecordsOfVersion103HaveNoScrapOrFired) {
  // The clock is set far from zero to show that LastTime comes from the clock at load and not from
  // the record.
  clock_ = 77'000;
  for (int version : {103, 104}) {
    SCOPED_TRACE(version);
    const Bytes record = TimerRecord(version);
    TKovaTimer loaded(&scene_);
    ByteReader r(std::span<const uint8_t>(record), "save.dat");
    loaded.LoadFromStream(r, version, 0);
    // No bytes left means each version reads exactly the fields that were written for it.
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_EQ(loaded.GetProp(PR_ONNOTIFY).s, "tick.ksb");
    EXPECT_EQ(loaded.GetProp(PR_DELAY).i, 250);
    EXPECT_EQ(loaded.GetProp(PR_AUTOSCRAP).b, version == 104);
    EXPECT_EQ(loaded.Fired(), version == 104);
    EXPECT_EQ(loaded.LastTime(), 77'000) << "the interval counts from the load";
  }
  // A fired auto-scrap timer saved at the current version must load and save back to the same
  // bytes.
  TKovaTimer* t = MakeTimer(250);
  t->SetProp(PR_AUTOSCRAP, PropValue::Bool(true));
  while (!t->Fired())
    Frame();
  ByteWriter w;
  t->SaveToStream(w);
  TKovaTimer loaded(&scene_);
  ByteReader r(std::span<const uint8_t>(w.Data()), "save.dat");
  loaded.LoadFromStream(r, kSceneDataVersion, 0);
  ByteWriter again;
  loaded.SaveToStream(again);
  EXPECT_EQ(again.Data(), w.Data());
}

// ---- Property motion ----

TKovaPropMotion* MakeMotion(TKovaBaseList& scene, const std::string& target, int property,
                            long double end, int32_t duration, uint8_t mode = 0) {
  // The motion is made through the scene by its type code. The property code is narrowed to one
  // byte, and mode 0 is the default.
  auto* m = dynamic_cast<TKovaPropMotion*>(scene.CreateByType(LT_PROPMOTION));
  m->SetTargetName(target);
  m->SetProperty(static_cast<uint8_t>(property));
  m->SetEndValue(end);
  m->SetDuration(duration);
  m->SetMode(mode);
  return m;
}

// Frame k writes 100 x 16k / 1000, truncated: 0, 1.6 to 1, 3.2 to 3, 4.8 to 4, 6.4 to 6. Frame 31
// gives 49.6 to 49 and frame 62 gives 99.2 to 99. At 1008 ms the time is over, so frame 63 writes
// exactly 100 and the motion leaves, which makes 64 values.
TEST_F(Components, AStraightMotionOfLeftWritesTruncatedValuesAndEndsOnTheEndValue) {
  auto* box = Make<TKovaBox>("box");
  box->SetParent(&scene_.ActiveScreen());
  const uint32_t motion = MakeMotion(scene_, "box", PR_LEFT, 100, 1000)->Id();
  std::vector<int32_t> left;
  while (scene_.IsRegistered(motion)) {
    Frame();
    left.push_back(box->Left());
  }
  ASSERT_EQ(left.size(), 64u);
  EXPECT_EQ(std::vector<int32_t>(left.begin(), left.begin() + 5),
            (std::vector<int32_t>{0, 1, 3, 4, 6}));
  EXPECT_EQ(left[31], 49);
  EXPECT_EQ(left[62], 99);
  EXPECT_EQ(left[63], 100);
}

TEST(PropMotionCurve, SlowStartAndSlowEndAtHalfTime) {
  const struct {
    uint8_t mode;
    long double at500;
  } cases[] = {{1, 29.4005L}, {2, 70.7107L}, {0, 50}, {9, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // The arguments are the mode, the start value 0, the end value 100, the elapsed time 500 and
    // the duration 1000. Modes 0 and 9 both give the straight value of 50.
    const auto p = TKovaPropMotion::ValueAt(c.mode, 0, 100, 500, 1000);
    EXPECT_NEAR(static_cast<double>(p.value), static_cast<double>(c.at500), 5e-5);
    EXPECT_FALSE(p.last);
    EXPECT_EQ(TKovaPropMotion::ValueAt(c.mode, 7, 100, 0, 1000).value, 7);
    EXPECT_TRUE(TKovaPropMotion::ValueAt(c.mode, 7, 100, 999, 1000).last);
  }
  // A motion of no length shows its start once, then its end.
  EXPECT_FALSE(TKovaPropMotion::ValueAt(0, 3, 9, 0, 0).last);
  EXPECT_EQ(TKovaPropMotion::ValueAt(0, 3, 9, 16, 0).value, 9);
}

// Three frames of 50 ms give elapsed times of 0, 50 and 100. At half time, PARAM1 is 2.0 and
// visibility is 0.5, which still counts as visible. At 100 both end values are written and both
// motions leave.
TEST_F(Components, FloatAndBooleanPropertiesMoveThroughTheScriptConversions) {
  auto* emitter = Make<TKovaParticle>("fx");
  emitter->SetParent(&scene_.ActiveScreen());
  emitter->SetProp(PR_PARAM1, PropValue::Float(1.5L));
  MakeMotion(scene_, "fx", PR_PARAM1, 2.5L, 100);
  auto* box = Make<TKovaBox>("box");
  box->SetParent(&scene_.ActiveScreen());
  MakeMotion(scene_, "box", PR_VISIBLE, 0, 100);
  Frame(50);
  EXPECT_EQ(emitter->GetProp(PR_PARAM1).f, 1.5L);
  EXPECT_TRUE(box->OwnVisible());
  Frame(50);
  EXPECT_EQ(emitter->GetProp(PR_PARAM1).f, 2.0L);
  EXPECT_TRUE(box->OwnVisible()) << "0.5 is true";
  Frame(50);
  EXPECT_EQ(emitter->GetProp(PR_PARAM1).f, 2.5L);
  EXPECT_FALSE(box->OwnVisible());
  EXPECT_EQ(scene_.GetObjectCount(), 2);  // the two targets: both motions ended
}

TEST_F(Components, AMotionWithoutATargetOrPropertyEndsWithoutWriting) {
  auto* box = Make<TKovaBox>("box");
  box->SetParent(&scene_.ActiveScreen());
  box->SetLeft(5);
  // A missing target or no property removes the motion on its first frame without writing. The
  // PR_TOP motion stays because its target exists.
  const uint32_t missing = MakeMotion(scene_, "nobody", PR_LEFT, 100, 1000)->Id();
  const uint32_t none = MakeMotion(scene_, "box", TKovaPropMotion::kNoProperty, 100, 1000)->Id();
  const uint32_t orphaned = MakeMotion(scene_, "box", PR_TOP, 100, 1000)->Id();
  Frame();
  EXPECT_FALSE(scene_.IsRegistered(missing));
  EXPECT_FALSE(scene_.IsRegistered(none));
  EXPECT_TRUE(scene_.IsRegistered(orphaned));
  EXPECT_EQ(box->Left(), 5);
  scene_.DeleteObject(box);
  // A new object under the old name is not the target the motion had.
  auto* other = Make<TKovaBox>("box");
  other->SetParent(&scene_.ActiveScreen());
  Frame();
  EXPECT_FALSE(scene_.IsRegistered(orphaned));
  EXPECT_EQ(other->Top(), 0);
}

// 30 frames give 480 ms elapsed. After the load, the start value is read again from the target's
// current left, so setting left to 50 moves the base.
TEST_F(Components, ALoadedMotionFindsItsTargetAgainAndGoesOnFromItsCurrentValue) {
  auto* box = Make<TKovaBox>("box");
  box->SetParent(&scene_.ActiveScreen());
  MakeMotion(scene_, "box", PR_LEFT, 100, 1000)->SetName("slide");
  for (int i = 0; i < 30; ++i)
    Frame();
  const Bytes saved = test::SaveScene(scene_);
  test::LoadScene(scene_, saved);
  auto* loaded = dynamic_cast<TKovaPropMotion*>(scene_.FindObjectByName("slide"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Elapsed(), 480);
  auto* target = scene_.FindObjectByName("box")->AsControl();
  target->SetLeft(50);
  Frame();
  EXPECT_EQ(loaded->StartValue(), 50);
  EXPECT_EQ(target->Left(), 74);  // 50 + 50 x 480 / 1000
  // Saving again keeps every byte of the 80-bit values.
  EXPECT_EQ(test::SaveScene(scene_), test::SaveScene(scene_));
}

// The end value of 1/3 is not exact in any float width, so reading it back equal checks that all
// 80 bits are kept.
TEST_F(Components, MotionRecordsKeepTheirExtendedValuesAndGateThePause) {
  auto* box = Make<TKovaBox>("box");
  box->SetParent(&scene_.ActiveScreen());
  TKovaPropMotion* m = MakeMotion(scene_, "box", PR_LEFT, 1.0L / 3, 700, 2);
  m->SetProp(PR_PAUSED, PropValue::Bool(true));
  ByteWriter w;
  m->SaveToStream(w);
  const Bytes record = w.Take();
  for (int version : {125, 126}) {
    SCOPED_TRACE(version);
    Bytes bytes = record;
    // The pause byte is the last in the record, so a version 125 record is the current one minus
    // that byte, and it loads as not paused.
    if (version == 125) bytes.pop_back();
    TKovaPropMotion loaded(&scene_);
    ByteReader r(std::span<const uint8_t>(bytes), "save.dat");
    loaded.LoadFromStream(r, version, 0);
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_EQ(loaded.TargetName(), "box") << "a motion not yet started keeps its target's name";
    EXPECT_EQ(loaded.EndValue(), 1.0L / 3);
    EXPECT_EQ(loaded.IsPaused(), version == 126);
    if (version == 126) {
      ByteWriter again;
      loaded.SaveToStream(again);
      EXPECT_EQ(again.Data(), record);
    }
  }
  // A property code beyond a byte loads as none.
  Bytes wide = record;
  // Counting back from the end skips the pause byte and the six fields after the property code,
  // two of them 10-byte extended values. Raising the byte after the code's low byte makes the
  // stored code wider than a byte.
  const size_t propertyAt = record.size() - 1 - 4 - 10 - 4 - 4 - 10 - 4;
  wide[propertyAt + 1] = 1;  // 255 + 256
  TKovaPropMotion loaded(&scene_);
  ByteReader r(std::span<const uint8_t>(wide), "save.dat");
  loaded.LoadFromStream(r, 126, 0);
  EXPECT_EQ(loaded.Property(), TKovaPropMotion::kNoProperty);
}

// ---- HTTP ----

TEST(HttpText, LinesEndAtCrLfOrCrLfAndAFinalBreakAddsNoLine) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\r\nb\nc\rd",
       "a\x01"
       "b\x01"
       "c\x01"
       "d"},
      {"a\r\n", "a"},
      {"a\n\nb\n",
       "a\x01\x01"
       "b"},
      {"\r\n", ""},
      {"", ""},
      {"\n\n", "\x01"},
  };
  // CR LF, LF and a lone CR each end a line, and lines are joined by the separator. "\n\n" is two
  // empty lines and so gives one separator.
  for (const auto& c : cases)
    EXPECT_EQ(JoinLines(c.in, '\x01'), c.out) << c.in;
}

TEST_F(Components, ADownloadRunsOnceAtATimeAndPostsItsEndOnce) {
  auto* h = Make<TKovaHttp>("h1");
  h->SetProp(PR_ONPLAYEND, PropValue::Str("got.ksb"));
  h->SetProp(PR_SOURCE, PropValue::Str("http://a/"));
  h->SetProp(PR_SOURCE, PropValue::Str("http://b/"));  // ignored: one runs
  EXPECT_EQ(requests_.started, 1);
  EXPECT_EQ(h->GetProp(PR_SOURCE).s, "http://a/");
  requests_.Finish(requests_.last, "\xa4\xa2\r\n\x8e\xb1\r\n\xc9\xbd");
  EXPECT_EQ(Posted(h->Id(), PR_ONPLAYEND), 1u);
  EXPECT_EQ(h->GetProp(PR_TEXT).s, "\x82\xa0\x01\xb1\x01\x95\x5c");
  h->SetProp(PR_SOURCE, PropValue::Str("http://b/"));
  EXPECT_EQ(requests_.started, 2);
  EXPECT_EQ(h->GetProp(PR_TEXT).s, "") << "a new request clears what came before";
  terminating_ = true;
  requests_.Finish(requests_.last, "x");
  EXPECT_EQ(Posted(h->Id(), PR_ONPLAYEND), 1u) << "nothing is posted while the player quits";
}

// A source of "!name" downloads the text that the named HTTP component received. A box, or a name
// that is not found, starts a request with an empty URL.
TEST_F(Components, ABangSourceDownloadsTheUrlAnotherDownloadReceived) {
  auto* h1 = Make<TKovaHttp>("h1");
  h1->SetProp(PR_SOURCE, PropValue::Str("http://list/"));
  requests_.Finish(requests_.last, "http://next/");
  auto* h2 = Make<TKovaHttp>("h2");
  h2->SetProp(PR_SOURCE, PropValue::Str("!h1"));
  EXPECT_EQ(requests_.requests.at(requests_.last).url, "http://next/");
  Make<TKovaBox>("box");
  auto* h3 = Make<TKovaHttp>("h3");
  h3->SetProp(PR_SOURCE, PropValue::Str("!box"));
  EXPECT_EQ(requests_.requests.at(requests_.last).url, "");
  auto* h4 = Make<TKovaHttp>("h4");
  h4->SetProp(PR_SOURCE, PropValue::Str("!nobody"));
  EXPECT_EQ(requests_.requests.at(requests_.last).url, "");
}

TEST_F(Components, DeletingADownloadCancelsItAndItsLateEndIsDropped) {
  auto* h = Make<TKovaHttp>("h1");
  h->SetProp(PR_ONPLAYEND, PropValue::Str("got.ksb"));
  h->SetProp(PR_SOURCE, PropValue::Str("http://slow/"));
  const uint32_t id = h->Id();
  // The request is copied before deletion so that its completion can still be called afterwards.
  HandRequests::Request kept = requests_.requests.at(requests_.last);
  scene_.DeleteObject(h);
  EXPECT_EQ(requests_.cancelled, 1);
  kept.done(true);  // a completion that was already on its way
  EXPECT_EQ(Posted(id, PR_ONPLAYEND), 0u);
}

// With no service, the request is over at once: nothing runs and the end is posted at the same
// moment.
TEST_F(Components, WithoutADownloadServiceARequestEndsAtOnce) {
  services_.http = nullptr;
  auto* h = Make<TKovaHttp>("h1");
  h->SetProp(PR_ONPLAYEND, PropValue::Str("got.ksb"));
  h->SetProp(PR_SOURCE, PropValue::Str("http://a/"));
  EXPECT_FALSE(h->Running());
  EXPECT_EQ(Posted(h->Id(), PR_ONPLAYEND), 1u);
}

TEST_F(Components, LoadingAGameCancelsTheDownloadsOfTheScene) {
  const Bytes empty = test::SaveScene(scene_);
  auto* h = Make<TKovaHttp>("h1");
  h->SetProp(PR_SOURCE, PropValue::Str("http://slow/"));
  // Loading the save made before the component existed removes it and cancels its download.
  test::LoadScene(scene_, empty);
  EXPECT_EQ(requests_.cancelled, 1);
  EXPECT_TRUE(requests_.requests.empty());
}

// With KOVA_WRITE_COMPONENT_SEEDS=DIR set, also leaves a saved scene with a timer that has
// fired, a motion half-way, a paused one and an HTTP component in DIR as a seed for the
// scene-records harness (a leading byte 34 selects data version 134 there).
TEST_F(Components, SeedsForFuzzing) {
  scene_.SetSize(64, 48);  // the harness's scene
  auto* box = Make<TKovaBox>("box");
  box->SetParent(&scene_.ActiveScreen());
  TKovaTimer* t = MakeTimer(32);
  t->SetProp(PR_AUTOSCRAP, PropValue::Bool(true));
  MakeMotion(scene_, "box", PR_LEFT, 40, 100, 2)->SetName("slide");
  TKovaPropMotion* held = MakeMotion(scene_, "box", PR_ALPHA, 0.5L, 300, 1);
  held->SetName("held");
  held->SetProp(PR_PAUSED, PropValue::Bool(true));
  auto* h = Make<TKovaHttp>("h1");
  h->SetProp(PR_SOURCE, PropValue::Str("http://a/"));
  requests_.Finish(requests_.last, "http://b/");
  for (int i = 0; i < 3; ++i)
    Frame();
  Bytes data = test::SaveScene(scene_);
  data.insert(data.begin(), 34);
  test::TestScene back(64, 48);
  // The prefixed byte belongs to the harness, so the scene loads from the data after it. The file
  // is written only when the variable names a folder.
  EXPECT_NO_THROW(test::LoadScene(back, Bytes(data.begin() + 1, data.end())));
  EXPECT_NE(back.FindObjectByName("held"), nullptr);
  EXPECT_NE(back.FindObjectByName("h1"), nullptr);
  if (const char* dir = std::getenv("KOVA_WRITE_COMPONENT_SEEDS"))
    std::ofstream(std::filesystem::path(dir) / "components.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

}  // namespace
}  // namespace kova
