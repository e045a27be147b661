// The object types a player knows, keyed by their type code: how each is made, which command
// creates it, whether it is a control and which property codes it answers. The scene creates
// objects (by command and by loads) through it and the catalogue reads its support from it, so
// adding a type is one entry. Each player holds its own table.
#pragma once

#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "scene/props.h"
#include "script/page.h"

namespace kova {

class TKovaBaseList;
class TKovaObject;

struct ControlType {
  // A new object of the type owned by the scene, not yet registered.
  using Maker = std::function<std::unique_ptr<TKovaObject>(TKovaBaseList*)>;

  int type = LT_NONE;
  // The command that creates the type (a creating command of the command schema); none for
  // types only loads or other commands make.
  std::optional<int> command;
  Maker make;
  bool control = false;
  std::vector<uint8_t> supports;  // property codes the type answers
  // Optional: the creating command hands the new object its property expressions before it
  // applies them (pictures take their last-frame wait from PR_DELAY this way).
  using Prepare = std::function<void(TKovaObject& obj, const PropExprs* exprs)>;
  Prepare prepare;
  // Optional: called by the creating command after the properties are applied (a menu opens
  // itself here).
  using Created = std::function<void(TKovaObject& obj)>;
  Created created;
};

template <typename T>
ControlType::Maker MakerFor() {
  return [](TKovaBaseList* scene) -> std::unique_ptr<TKovaObject> {
    return std::make_unique<T>(scene);
  };
}

// The entry of a type the catalogue describes: its control flag and support list from there.
ControlType CatalogueType(int type, std::optional<int> command, ControlType::Maker make);
// The code of a creating command by its mnemonic; throws for names that are not one.
int CreatingCommand(std::string_view mnemonic);

class ControlTypes {
 public:
  // Adds or replaces the entry of its type. Throws for a type code out of range, a command that
  // does not create, a command another type already has, a property code out of range or a
  // missing maker.
  void Add(ControlType t);
  // Nil for types without an entry.
  const ControlType* Find(int type) const;
  bool Supports(int type, int code) const;
  bool IsControl(int type) const;
  // A new unregistered object of the type; nil for types without an entry.
  std::unique_ptr<TKovaObject> Make(int type, TKovaBaseList* scene) const;
  // The entries in type-code order.
  std::vector<const ControlType*> Entries() const;

 private:
  struct Slot {
    ControlType entry;
    std::bitset<kPropCount> has;
  };
  std::vector<std::optional<Slot>> slots_ = std::vector<std::optional<Slot>>(kObjectTypeCount);
};

// The built-in types: the box, the cabinet, pictures, buttons, tiles, map images, the effects,
// sliders, scroll bars, gauges, preview menus, timers, property motions and HTTP components.
void RegisterSceneControls(ControlTypes& t);

}  // namespace kova
