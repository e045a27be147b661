// The player's everyday comforts: screenshots on F12, game controllers as mouse and keys, and
// message pages read aloud.
#include <cstdio>

#include "app/page_reader.h"
#include "app/player.h"
#include "app/screenshots.h"
#include "common/cp932.h"
#include "platform/desktop_paths.h"
#include "platform/sdl_gamepads.h"
#include "platform/sdl_window.h"
#include "platform/speech_service.h"

namespace kova {

void Player::StartAccessories() {
  StartReadAloud();
  StartGamepads();
}

void Player::StartReadAloud() {
  if (!options_.speak && !settings_.speak) return;
  // Headless runs never speak, so they stay the same everywhere; the log shows what would be.
  if (!options_.headless) {
    std::string why;
    speech_ = SpeechService::Connect(why);
    if (!speech_)
      std::fprintf(stderr, "kova play: no speech service answers (%s); the text is not read "
                   "aloud\n", why.c_str());
  }
  reader_ = std::make_unique<PageReader>(settings_.speakRuby, speech_.get(), speechOut_.get());
  services_.readAloud = reader_.get();
}

void Player::StartGamepads() {
  if (!settings_.gamepad) return;
  // Hardened: a headless run reads only the controller its scripted input plugs in, because a
  // real one on the machine would make the run differ from machine to machine.
  const bool scripted = std::any_of(input_.begin(), input_.end(),
                                    [](const ScriptedInput& e) { return e.event == "pad"; });
  if (options_.headless && !scripted) return;
  pads_ = std::make_unique<SdlGamepads>(options_.headless);
  if (!pads_->Available()) pads_.reset();
}

void Player::ApplyScriptedPad(const ScriptedInput& e) {
  if (!pads_) return;
  if (e.text == "plug") {
    if (!pads_->PlugVirtual()) std::fprintf(stderr, "kova play: no virtual controller\n");
  } else if (e.text == "unplug") {
    pads_->UnplugVirtual();
  } else if (e.text == "button") {
    pads_->SetVirtualButton(static_cast<PadButton>(e.a), e.b != 0);
  } else if (e.text == "axis") {
    pads_->SetVirtualAxis(e.a, static_cast<int16_t>(e.b));
  }
}

void Player::ApplyGamepad(InputFrame& in) {
  int32_t elapsed = options_.stepMs;
  if (!options_.headless) {
    const auto now = static_cast<int64_t>(time_.MonotonicMs());
    elapsed = padClockMs_ < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(now - padClockMs_, 1000));
    padClockMs_ = now;
  }
  const Point at = in.hasMouse ? Point{in.mouseX, in.mouseY} : pointer_;
  const PadActions act =
      padPointer_.Step(pads_->Poll(), elapsed, at, screens_->Width(), screens_->Height());
  if (act.move) {
    in.hasMouse = true;
    in.mouseX = act.move->x;
    in.mouseY = act.move->y;
    // The desktop's pointer follows, so the cursor shows where the controller put it.
    if (window_) window_->WarpPointer(act.move->x, act.move->y);
  }
  if (!act.buttons.empty() && !in.hasMouse) {
    in.hasMouse = true;
    in.mouseX = at.x;
    in.mouseY = at.y;
  }
  in.buttons.insert(in.buttons.end(), act.buttons.begin(), act.buttons.end());
  in.wheelUp += act.wheelUp;
  in.wheelDown += act.wheelDown;
  for (const auto& [vk, down] : act.keys) {
    in.keys.emplace_back(vk, down);
    if (down) in.typing.push_back({FieldInput::kKey, vk, {}, 0});
  }
  if (act.toggleFullScreen) ToggleFullScreen();
}

void Player::ToggleFullScreen() {
  if (window_) {
    window_->SetFullScreen(!window_->FullScreen());
    return;
  }
  fullScreen_ = !fullScreen_;
  PlatformLog(std::string("fullscreen ") + (fullScreen_ ? "1" : "0"));
}

void Player::TakeScreenshot() {
  screenshotWanted_ = false;
  const std::string title = cp932::ToUtf8(project_->File().title);
  try {
    const auto pictures = PicturesFolder();
    if (!pictures) throw Error("no pictures folder (HOME is not set)");
    const auto path = SaveScreenshot(*pictures / "Kova", title, sysVars_.Now(),
                                     ScreenPng(screens_->BackBuffer()));
    std::printf("kova play: screenshot %s\n", path.c_str());
    std::fflush(stdout);
    PlatformLog("screenshot " + path.string());
  } catch (const Error& e) {
    // Hardened: a screenshot that cannot be written is reported and play goes on.
    std::fprintf(stderr, "kova play: the screenshot was not saved: %s\n", e.what());
  }
}

}  // namespace kova
