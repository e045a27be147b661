// The script's way into the scene: the component commands and the expression functions that
// read and change scene objects.
#pragma once

namespace kova {

class CommandFactory;
class ControlTypes;
class TSysFuncMan;
class TKovaBaseList;
struct SceneServices;

// The creating command of every type in the table that has one, GetProp, SetProp and ObjDel.
// They act on the scene of `services` (which must have one and outlive the factory's pages);
// creating commands make their objects through that scene's own table.
void RegisterSceneCommands(CommandFactory& f, const ControlTypes& types, SceneServices& services);

// GetProp, SetProp, Exists, the item functions (GetEnabled, SetEnabled, GetVisible, SetVisible)
// and the property types of GetProp's result, bound to one scene.
void RegisterSceneFunctions(TSysFuncMan& funcs, TKovaBaseList& scene);

}  // namespace kova
