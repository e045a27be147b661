#include "text/text_controls.h"

#include "scene/control_types.h"
#include "text/cg_label.h"
#include "text/label.h"
#include "text/menu.h"
#include "text/text_field.h"
#include "text/message_box.h"

namespace kova {

void RegisterTextControls(ControlTypes& t) {
  t.Add(CatalogueType(LT_MES, CreatingCommand("MesNew"), MakerFor<TKovaMes>()));
  t.Add(CatalogueType(LT_LABEL, CreatingCommand("Caption"), MakerFor<TKovaLabel>()));
  t.Add(CatalogueType(LT_CGLABEL, CreatingCommand("CGCaption"), MakerFor<TKovaCGLabel>()));
  // The Menu command opens the menu (with its animation) once its properties are applied.
  ControlType menu = CatalogueType(LT_MENU, CreatingCommand("Menu"), MakerFor<TKovaMenu>());
  menu.created = [](TKovaObject& obj) { obj.SetPlayState(TKovaObject::kPlayFadeIn); };
  t.Add(std::move(menu));
  t.Add(CatalogueType(LT_EDIT, CreatingCommand("EditNew"), MakerFor<TKovaEdit>()));
  t.Add(CatalogueType(LT_MEMO, CreatingCommand("MemoNew"), MakerFor<TKovaMemo>()));
}

}  // namespace kova
