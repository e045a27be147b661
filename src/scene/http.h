// The HTTP component: downloads the text its Source names, or the URL another download
// received, and reads it back as Shift_JIS lines. Transfers belong to the player's download
// service; the component only starts, cancels and hears of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/bytes.h"
#include "scene/object.h"

namespace kova {

class HttpRequests;

// Decision: its record is the plain object record, so a download running when the game is saved
// is lost by the load: the component comes back idle with nothing received.
class TKovaHttp : public TKovaComponent {
 public:
  using TKovaComponent::TKovaComponent;
  // A transfer still running is cancelled at once; it posts nothing afterwards.
  ~TKovaHttp() override;
  int GetCompoType() const override { return LT_HTTP; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  const Bytes* DataStream() const override { return received_.get(); }

  // Starts a download, unless one runs: "!name" downloads the URL the object of that name
  // received.
  void SetSource(const std::string& source);
  bool Running() const { return transfer_ != 0; }
  const std::string& Url() const { return url_; }
  // What was received, as Shift_JIS lines joined by the byte 0x01.
  std::string Text() const;

 private:
  void Completed();
  HttpRequests* Requests() const;

  std::string url_;
  std::shared_ptr<Bytes> received_ = std::make_shared<Bytes>();
  std::string onPlayEnd_;
  uint64_t transfer_ = 0;  // 0 while idle
};

// Text as lines joined by `separator`. Decision: CR, LF and CR LF each end a line, and a break
// at the very end adds no empty line.
std::string JoinLines(std::string_view text, char separator);

}  // namespace kova
