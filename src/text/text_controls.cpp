#include "text/text_controls.h"

#include "scene/control_types.h"
#include "text/cg_label.h"

namespace kova {

void RegisterTextControls(ControlTypes& t) {
  t.Add(CatalogueType(LT_CGLABEL, CreatingCommand("CGCaption"), MakerFor<TKovaCGLabel>()));
}

}  // namespace kova
