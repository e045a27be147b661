/*
 * Draws one page of markup through a real message box. A throwaway scene with its own control
 * registry holds the box, the options become the box's properties, the chosen page is gone to and
 * shown fully typed, and the box draws onto a fresh 32-bit picture filled with the background
 * colour.
 */
#include "text/text_preview.h"

#include <algorithm>

#include "common/error.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "text/message_box.h"
#include "text/text_controls.h"

namespace kova {
namespace {

// A scene of its own for the one box.
struct PreviewTypes {
  ControlTypes types;
  PreviewTypes() {
    RegisterSceneControls(types);
    RegisterTextControls(types);
  }
};

// PreviewTypes comes first among the bases, so its registry is built before TKovaBaseList's
// constructor receives a reference to it.
class PreviewScene : private PreviewTypes, public TKovaBaseList {
 public:
  PreviewScene() : TKovaBaseList(types, 1, 1) {}
};

}  // namespace

TextPreview RenderTextPreview(const std::string& markup, const TextPreviewOptions& options,
                              TFontPixelManager& glyphs) {
  SceneServices services;
  services.glyphs = &glyphs;
  services.pictures = options.pictures;
  PreviewScene scene;
  scene.SetServices(&services);
  auto* box = scene.Make<TKovaMes>();
  box->SetParent(&scene.ActiveScreen());
  box->SetProp(PR_WIDTH, PropValue::Int(std::max(0, options.width)));
  box->SetProp(PR_HEIGHT, PropValue::Int(std::max(0, options.height)));
  box->SetProp(PR_FONTHEIGHT, PropValue::Int(options.size));
  box->SetProp(PR_LINESPACE, PropValue::Int(options.lineSpace));
  if (!options.fontName.empty()) box->SetProp(PR_FONTNAME, PropValue::Str(options.fontName));
  box->SetProp(PR_DELAY, PropValue::Int(0));
  box->SetText(markup);
  TextPreview out;
  out.pageCount = box->PageCount();
  if (options.page < 0 || options.page >= out.pageCount)
    throw Error("page " + std::to_string(options.page) + " does not exist; the text has " +
                std::to_string(out.pageCount) + " page(s)");
  box->GoToPage(options.page);
  box->ShowAllTyped();
  const TWdPage& page = *box->Document().pages[static_cast<size_t>(options.page)];
  const int32_t w = std::max(1, box->Document().settings.width);
  // With no fixed height, the page's own height is used: options.height 0 and a page 240 high give
  // a picture 240 high. Neither side drops below 1.
  const int32_t h = std::max(1, options.height > 0 ? options.height : page.height);
  // The box takes the size it is drawn at, so that nothing is clipped.
  box->SetBounds(0, 0, w, h);
  out.picture.SetSize(w, h, 32);
  out.picture.Fill(options.background);
  box->Draw(out.picture);
  return out;
}

}  // namespace kova
