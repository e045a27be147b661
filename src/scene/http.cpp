#include "scene/http.h"

#include "common/euc_jp.h"
#include "common/http_requests.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

// Lines of PR_TEXT are joined with this byte.
constexpr char kLineJoin = '\x01';

}  // namespace

std::string JoinLines(std::string_view text, char separator) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (i + 1 < text.size()) out += separator;
  }
  return out;
}

TKovaHttp::~TKovaHttp() {
  // Hardened: a component that goes (ObjDel, Reset, a game load, quitting) cancels its transfer
  // at once instead of waiting for it to end; the transfer's completion is never heard.
  if (transfer_ != 0)
    if (HttpRequests* r = Requests()) r->Cancel(transfer_);
}

HttpRequests* TKovaHttp::Requests() const {
  SceneServices* s = owner_ ? owner_->Services() : nullptr;
  return s ? s->http : nullptr;
}

void TKovaHttp::SetSource(const std::string& source) {
  if (Running()) return;
  // A transfer that ended keeps nothing of this buffer, so a fresh one is as good as cleared.
  received_ = std::make_shared<Bytes>();
  if (source.rfind('!', 0) == 0) {
    const TKovaObject* from = owner_ ? owner_->FindObjectByName(source.substr(1)) : nullptr;
    const Bytes* data = from ? from->DataStream() : nullptr;
    url_ = data ? std::string(data->begin(), data->end()) : std::string();
  } else {
    url_ = source;
  }
  HttpRequests* requests = Requests();
  if (!requests) {
    Completed();
    return;
  }
  // The completion finds the component by id: one that is gone hears nothing.
  TKovaBaseList* scene = owner_;
  const uint32_t id = Id();
  transfer_ = requests->Start(url_, received_, [scene, id](bool) {
    if (auto* self = dynamic_cast<TKovaHttp*>(scene->Get(id))) self->Completed();
  });
}

void TKovaHttp::Completed() {
  transfer_ = 0;
  SceneServices* s = owner_ ? owner_->Services() : nullptr;
  if (s && s->terminating && s->terminating()) return;
  if (!onPlayEnd_.empty() && owner_)
    owner_->Events().Post(Id(), onPlayEnd_, {}, static_cast<uint8_t>(PR_ONPLAYEND));
}

std::string TKovaHttp::Text() const {
  return JoinLines(EucJpToSjis(*received_), kLineJoin);
}

PropValue TKovaHttp::GetProp(int code) {
  switch (code) {
    case PR_SOURCE:
      return PropValue::Str(url_);
    case PR_TEXT:
      return PropValue::Str(Text());
    case PR_ONPLAYEND:
      return PropValue::Str(onPlayEnd_);
    default:
      return TKovaComponent::GetProp(code);
  }
}

void TKovaHttp::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_SOURCE:
      SetSource(v.s);
      break;
    case PR_ONPLAYEND:
      onPlayEnd_ = v.s;
      break;
    case PR_TEXT:
      break;  // read only
    default:
      TKovaComponent::SetProp(code, v);
  }
}

}  // namespace kova
