/*
 * Keeps a table of object types indexed by type code, with a bitset of the property codes each
 * answers. CatalogueType builds an entry from the catalogue's support list, and Add checks it
 * before storing it in the type's slot. Make creates objects and checks that the maker made what
 * the entry claims. RegisterSceneControls fills the table with the built-in types and attaches the
 * prepare hooks that take creation-only expressions for pictures and particle emitters.
 */
#include "scene/control_types.h"

#include "common/error.h"
#include "scene/box.h"
#include "scene/button.h"
#include "scene/cinema.h"
#include "scene/fire.h"
#include "scene/gauge.h"
#include "scene/http.h"
#include "scene/images.h"
#include "scene/map_image.h"
#include "scene/particle.h"
#include "scene/prev_menu.h"
#include "scene/prop_motion.h"
#include "scene/slider.h"
#include "scene/tile.h"
#include "scene/timer.h"
#include "scene/wave.h"
#include "script/command_schema.h"

namespace kova {

ControlType CatalogueType(int type, std::optional<int> command, ControlType::Maker make) {
  const TypeSupportList list = CatalogueSupport(type);
  // The prepare and created hooks start empty; callers set them on the returned entry.
  return {type, command, std::move(make), list.control, list.codes, {}, {}};
}

int CreatingCommand(std::string_view mnemonic) {
  const CommandInfo* info = CommandByName(mnemonic);
  // Both unknown mnemonics and known commands that create nothing throw.
  if (!info || !info->creates) throw Error(std::string(mnemonic) + " is not a creating command");
  return info->code;
}

void ControlTypes::Add(ControlType t) {
  const std::string what = "object type " + std::to_string(t.type);
  // The checks run before anything is stored, so a thrown Add leaves the table unchanged.
  if (t.type <= LT_NONE || t.type >= kObjectTypeCount) throw Error(what + " out of range");
  if (!t.make) throw Error(what + " has no maker");
  if (t.command) {
    const CommandInfo* info = CommandByCode(*t.command);
    if (!info || !info->creates)
      throw Error(what + ": command " + std::to_string(*t.command) + " creates nothing");
    // Only another type holding the same command is a conflict, so re-adding a type with its own
    // command replaces it.
    for (const auto& s : slots_)
      if (s && s->entry.type != t.type && s->entry.command == t.command)
        throw Error(what + ": command " + std::to_string(*t.command) + " already creates type " +
                    std::to_string(s->entry.type));
  }
  Slot slot;
  // Each code is checked against the property range before it can index the bitset; a repeated
  // code only sets the same bit again.
  for (uint8_t code : t.supports) {
    if (!IsPropCode(code)) throw Error(what + ": property code " + std::to_string(code));
    slot.has.set(code);
  }
  slot.entry = std::move(t);
  // Any earlier entry in the type's slot is replaced.
  slots_[static_cast<size_t>(slot.entry.type)] = std::move(slot);
}

const ControlType* ControlTypes::Find(int type) const {
  // Negative codes, codes past the table and empty slots all give nil.
  if (type < 0 || type >= kObjectTypeCount || !slots_[static_cast<size_t>(type)]) return nullptr;
  return &slots_[static_cast<size_t>(type)]->entry;
}

bool ControlTypes::Supports(int type, int code) const {
  // The property code is checked before it is used as a bitset index.
  if (!IsPropCode(code) || !Find(type)) return false;
  return slots_[static_cast<size_t>(type)]->has.test(static_cast<size_t>(code));
}

bool ControlTypes::IsControl(int type) const {
  const ControlType* t = Find(type);
  return t && t->control;
}

std::unique_ptr<TKovaObject> ControlTypes::Make(int type, TKovaBaseList* scene) const {
  const ControlType* t = Find(type);
  if (!t) return nullptr;
  std::unique_ptr<TKovaObject> o = t->make(scene);
  // An entry whose maker disagrees with it would save and load as another type.
  if (!o || o->GetCompoType() != type || (o->AsControl() != nullptr) != t->control)
    throw Error("the maker of object type " + std::to_string(type) + " makes something else");
  return o;
}

std::vector<const ControlType*> ControlTypes::Entries() const {
  std::vector<const ControlType*> out;
  // Slots are indexed by type, so the result comes out in type-code order.
  for (const auto& s : slots_)
    if (s) out.push_back(&s->entry);
  return out;
}

void RegisterSceneControls(ControlTypes& t) {
  // Add and CreatingCommand throw on a bad entry, so a failing registration stops the rest.
  t.Add(CatalogueType(LT_BOX, CreatingCommand("BoxNew"), MakerFor<TKovaBox>()));
  t.Add(CatalogueType(LT_MAPIMG, CreatingCommand("MapImgNew"), MakerFor<TKovaMapImage>()));
  // Cabinets come from the cabinet commands and from loads, never from a plain creating command.
  t.Add(CatalogueType(LT_CABINET, std::nullopt, MakerFor<TKovaCabinet>()));
  ControlType images = CatalogueType(LT_IMAGES, CreatingCommand("ImgNew"), MakerFor<TKovaImages>());
  // ImgNew's PR_DELAY is not a property: it becomes the wait added to the last frame.
  images.prepare = [](TKovaObject& obj, const PropExprs* exprs) {
    auto* p = dynamic_cast<TKovaCustomImages*>(&obj);
    if (!p) return;
    const PageExpr* e = exprs ? exprs->Find(PR_DELAY) : nullptr;
    p->SetLastFrameWait(e ? *e : PageExpr{});
  };
  t.Add(std::move(images));
  t.Add(CatalogueType(LT_BUTTON, CreatingCommand("Button"), MakerFor<TKovaButton>()));
  t.Add(CatalogueType(LT_TILE, CreatingCommand("TileNew"), MakerFor<TKovaTile>()));
  t.Add(CatalogueType(LT_CINEMA, CreatingCommand("Cinema"), MakerFor<TKovaCinema>()));
  t.Add(CatalogueType(LT_WAVE, CreatingCommand("WaveNew"), MakerFor<TKovaWave>()));
  ControlType particles =
      CatalogueType(LT_PARTICLE, CreatingCommand("ParticleNew"), MakerFor<TKovaParticle>());
  // The spawn position and interval are no properties: the emitter evaluates them for every
  // particle it makes.
  particles.prepare = [](TKovaObject& obj, const PropExprs* exprs) {
    auto* emitter = dynamic_cast<TKovaParticle*>(&obj);
    if (!emitter) return;
    // Codes with no expression give an empty PageExpr, so every setter argument has a value.
    const auto take = [exprs](int code) {
      const PageExpr* e = exprs ? exprs->Find(code) : nullptr;
      return e ? *e : PageExpr{};
    };
    emitter->SetExpressions(take(PR_APPEARX), take(PR_APPEARY), take(PR_DELAY));
  };
  t.Add(std::move(particles));
  t.Add(CatalogueType(LT_FIRE, CreatingCommand("FireNew"), MakerFor<TKovaFire>()));
  t.Add(CatalogueType(LT_SLIDER, CreatingCommand("SliderNew"), MakerFor<TKovaSlider>()));
  t.Add(CatalogueType(LT_SCROLLBAR, CreatingCommand("ScrollbarNew"), MakerFor<TKovaScrollbar>()));
  t.Add(CatalogueType(LT_GAUGE, CreatingCommand("GaugeNew"), MakerFor<TKovaGauge>()));
  t.Add(CatalogueType(LT_PREVMENU, CreatingCommand("PrevMenuNew"), MakerFor<TKovaPrevMenu>()));
  t.Add(CatalogueType(LT_TIMER, CreatingCommand("Timer"), MakerFor<TKovaTimer>()));
  // PropMotion makes its motions itself; HTTP components come only from loaded games.
  t.Add(CatalogueType(LT_PROPMOTION, std::nullopt, MakerFor<TKovaPropMotion>()));
  t.Add(CatalogueType(LT_HTTP, std::nullopt, MakerFor<TKovaHttp>()));
}

}  // namespace kova
